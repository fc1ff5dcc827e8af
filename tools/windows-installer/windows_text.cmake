# cmake -DINPUT=... -DOUTPUT=... -P windows_text.cmake: a copy of a text file with CR LF line
# ends, which every Windows editor shows as lines.
file(READ ${INPUT} text)
string(REPLACE "\r\n" "\n" text "${text}")
string(REPLACE "\n" "\r\n" text "${text}")
file(WRITE ${OUTPUT} "${text}")
