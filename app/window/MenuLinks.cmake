# The web addresses of the menu bar (MenuLinks.h); each can be replaced when
# ToneBench runs.
set(TB_COMMUNITY_URL "https://www.kelvo.example/community" CACHE STRING "Community invitation page")
set(TB_GUIDE_EN_URL "https://www.kelvo.example/tonebench/guide/en" CACHE STRING "User guide, English")
set(TB_GUIDE_ZH_URL "https://www.kelvo.example/tonebench/guide/zh" CACHE STRING "User guide, Chinese")
set(TB_SUPPORT_URL "https://www.kelvo.example/support" CACHE STRING "Support page")

set_property(SOURCE ${CMAKE_CURRENT_LIST_DIR}/MenuLinks.cpp APPEND PROPERTY COMPILE_DEFINITIONS
  TB_COMMUNITY_URL="${TB_COMMUNITY_URL}"
  TB_GUIDE_EN_URL="${TB_GUIDE_EN_URL}"
  TB_GUIDE_ZH_URL="${TB_GUIDE_ZH_URL}"
  TB_SUPPORT_URL="${TB_SUPPORT_URL}")
