# Applies VZ_SANITIZE to every target of the build, so that the library, the tools and
# the tests all run under the same runtime checks.
if(VZ_SANITIZE)
  string(REPLACE ";" "," _vz_sanitizers "${VZ_SANITIZE}")
  add_compile_options(-fsanitize=${_vz_sanitizers} -fno-omit-frame-pointer -g)
  add_link_options(-fsanitize=${_vz_sanitizers})
  if("undefined" IN_LIST VZ_SANITIZE)
    add_compile_options(-fno-sanitize-recover=undefined)
  endif()
endif()
