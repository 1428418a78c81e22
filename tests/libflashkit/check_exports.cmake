# libFlashkit shows its interface and nothing else: every symbol other
# programs can bind to lies in the Flashkit namespace, and none of its helper
# classes is visible, so they cannot bind to a class of the same name in
# another library (the settings panel's library has a ControlMessages too).
execute_process(COMMAND nm -D --defined-only "${LIB}" OUTPUT_VARIABLE symbols RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "nm failed on ${LIB}")
endif()
string(REPLACE "\n" ";" lines "${symbols}")
set(exported "")
foreach(line IN LISTS lines)
  # address, type, name. Every entry counts, local ones too: the table is
  # meant to hold the interface alone.
  if(line MATCHES "^[0-9a-f]* *([A-Za-z]) (.+)$")
    set(type "${CMAKE_MATCH_1}")
    set(name "${CMAKE_MATCH_2}")
    if(NOT name MATCHES "^_Z(N|NK|TVN|TIN|TSN|Thn[0-9]+_N|Thn[0-9]+_NK)8Flashkit")
      message(FATAL_ERROR "libFlashkit's dynamic symbols hold more than its interface: ${type} ${name}")
    endif()
    if(type MATCHES "^[A-Zuvw]$")
      list(APPEND exported "${name}")
    endif()
  endif()
endforeach()
foreach(hidden ControlMessages networking_class ClickableProgressBar FirmwareUpgradeUi FlashkitConfig UpgradeDecision)
  if(symbols MATCHES "${hidden}")
    message(FATAL_ERROR "libFlashkit shows its internal class ${hidden}")
  endif()
endforeach()
foreach(required
    _ZN8Flashkit11setLanguageENS_8LanguageE
    _ZN8Flashkit18getCurrentLanguageEv
    _ZN8Flashkit21FirmwareUpgradeWidgetC1EP7QWidget
    _ZN8Flashkit21FirmwareUpgradeWidget14setDeviceModelENS_11DeviceModelE
    _ZN8Flashkit21FirmwareUpgradeWidget16staticMetaObjectE
    _ZN8Flashkit21FirmwareUpgradeWidget17upgradeDisplayMsgE7QStringb
    _ZTVN8Flashkit21FirmwareUpgradeWidgetE)
  list(FIND exported "${required}" at)
  if(at EQUAL -1)
    message(FATAL_ERROR "libFlashkit does not export ${required}")
  endif()
endforeach()
list(LENGTH exported count)
message(STATUS "libFlashkit exports ${count} symbols, all in the Flashkit namespace")
