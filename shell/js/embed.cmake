# Writes a C++ source that holds the injected page scripts as text constants.
# Usage: cmake -DOUT=<file.cpp> -DBRIDGE=<bridge.js> -DADAPT=<adapt.js> -P embed.cmake
function(vexlo_text_constant name path out_var)
  file(READ "${path}" hex HEX)
  string(LENGTH "${hex}" len)
  if(len EQUAL 0)
    set(${out_var} "const std::string_view ${name}{};\n" PARENT_SCOPE)
    return()
  endif()
  string(REGEX REPLACE "([0-9a-f][0-9a-f])" "'\\\\x\\1'," bytes "${hex}")
  set(${out_var} "namespace { const char ${name}_bytes[] = {${bytes}}; }\nconst std::string_view ${name}{${name}_bytes, sizeof ${name}_bytes};\n" PARENT_SCOPE)
endfunction()

vexlo_text_constant(bridge_js "${BRIDGE}" bridge)
vexlo_text_constant(adapt_js "${ADAPT}" adapt)
file(WRITE "${OUT}.tmp" "// Generated from shell/js at build time. Do not edit.\n#include \"scripts.hpp\"\nnamespace vexlo::scripts {\n${bridge}${adapt}}\n")
file(COPY_FILE "${OUT}.tmp" "${OUT}" ONLY_IF_DIFFERENT)
