# Writes INPUT (a JavaScript file) into OUTPUT as a C++ string constant.
file(READ ${INPUT} content)
set(delimiter "ardenfell_js")
string(FIND "${content}" ")${delimiter}\"" clash)
if(NOT clash EQUAL -1)
  message(FATAL_ERROR "${INPUT} contains the raw-string delimiter")
endif()
file(WRITE ${OUTPUT}.tmp
  "// Generated from bridge/bridge.js at build time.\n"
  "namespace ardenfell::shell::bridge {\n"
  "extern const char* const kBridgeScriptTemplate;\n"
  "const char* const kBridgeScriptTemplate = R\"${delimiter}(${content})${delimiter}\";\n"
  "}\n")
file(COPY_FILE ${OUTPUT}.tmp ${OUTPUT} ONLY_IF_DIFFERENT)
file(REMOVE ${OUTPUT}.tmp)
