# One switch for the whole tree: every target, shared libraries and test
# plug-ins included, is built with the same sanitizers.
if(TB_SANITIZE)
  # -g1: line tables only. Stack traces keep function, file and line; the
  # full variable information of -g made every compile and link slower.
  set(_tb_san_flags -fsanitize=${TB_SANITIZE} -fno-omit-frame-pointer -g1)
  if(TB_SANITIZE MATCHES "undefined")
    # A UBSan report must fail the test, not scroll by.
    list(APPEND _tb_san_flags -fno-sanitize-recover=all)
  endif()
  add_compile_options(${_tb_san_flags})
  add_link_options(-fsanitize=${TB_SANITIZE})
  message(STATUS "Sanitizers: ${TB_SANITIZE}")
endif()
