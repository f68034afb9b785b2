# Writes the launcher for the prefix given at install time and installs it. The executable is named
# by its absolute path (~/.local/bin is not on every session's PATH). TryExec is a string value
# (a backslash written twice); Exec quotes the path as the entry format asks: inside the double
# quotes '"', '`', '$' and '\' take a backslash, the string rule then doubles every backslash, and
# '%' is written "%%".
set(vs_executable "${CMAKE_INSTALL_PREFIX}/bin/vorntsaffel")
string(REPLACE "\\" "\\\\" VS_TRY_EXEC "${vs_executable}")
set(vs_quoted "${vs_executable}")
string(REPLACE "\\" "\\\\\\\\" vs_quoted "${vs_quoted}")
string(REPLACE "\"" "\\\\\"" vs_quoted "${vs_quoted}")
string(REPLACE "`" "\\\\`" vs_quoted "${vs_quoted}")
string(REPLACE "$" "\\\\$" vs_quoted "${vs_quoted}")
string(REPLACE "%" "%%" vs_quoted "${vs_quoted}")
set(VS_EXEC "\"${vs_quoted}\"")
# the class part of the windows' WM_CLASS: the application name (main.cpp)
set(VS_WM_CLASS VorntSaffel)
configure_file("${VS_LAUNCHER_TEMPLATE}" "${VS_LAUNCHER_STAGING}/vorntsaffel.desktop" @ONLY)
file(INSTALL DESTINATION "${CMAKE_INSTALL_PREFIX}/share/applications" TYPE FILE
  FILES "${VS_LAUNCHER_STAGING}/vorntsaffel.desktop")
