# Script mode: cmake -DINPUT=<file> -DOUTPUT=<file.inc> -P embed.cmake
# Writes the file's bytes as one C string literal of hex escapes.
file(READ ${INPUT} hex HEX)
string(REGEX REPLACE "(..)" "\\\\x\\1" escaped "${hex}")
file(WRITE ${OUTPUT} "\"${escaped}\"\n")
