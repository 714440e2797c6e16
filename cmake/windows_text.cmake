# cmake -DINPUT=<file> -DOUTPUT=<file> -P windows_text.cmake: the text with Windows line ends, as
# Notepad before Windows 10 1809 needs them and every Windows editor expects. Lines that already
# end in CR LF are left as they are.
file(READ "${INPUT}" text)
string(REPLACE "\r\n" "\n" text "${text}")
string(REPLACE "\n" "\r\n" text "${text}")
file(WRITE "${OUTPUT}" "${text}")
