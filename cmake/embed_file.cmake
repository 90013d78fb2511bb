# Writes INPUT's bytes as a C++ function NAME (namespace-qualified) into OUTPUT.
file(READ "${INPUT}" hex HEX)
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
string(REGEX REPLACE "::[^:]+$" "" ns "${NAME}")
string(REGEX REPLACE "^.*::" "" fn "${NAME}")
file(WRITE "${OUTPUT}" "#include <span>\nnamespace ${ns} {\nnamespace {\nconst unsigned char DATA[] = {${bytes}};\n}\nstd::span<const unsigned char> ${fn}() { return DATA; }\n}\n")
