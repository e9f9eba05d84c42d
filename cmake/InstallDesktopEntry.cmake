# Run at install time: writes the desktop entry from its template with Exec naming the installed
# program by its full path, and installs it. Expects KESTROW_DESKTOP_TEMPLATE, KESTROW_DESKTOP_STAGE
# (a build folder to write it in), KESTROW_BINDIR and KESTROW_DATADIR (relative to the prefix).

# A path of plain characters stands as it is; any other is quoted, with the characters the desktop
# entry format reserves escaped inside the quotes and the backslashes doubled once more for the
# key file it lives in.
function(kestrow_desktop_exec out_var program)
  if(program MATCHES "^[A-Za-z0-9/._+-]+$")
    set(${out_var} "${program}" PARENT_SCOPE)
    return()
  endif()
  string(REPLACE "\\" "\\\\" quoted "${program}")
  string(REPLACE "\"" "\\\"" quoted "${quoted}")
  string(REPLACE "`" "\\`" quoted "${quoted}")
  string(REPLACE "$" "\\$" quoted "${quoted}")
  string(REPLACE "\\" "\\\\" quoted "${quoted}")
  string(REPLACE "%" "%%" quoted "${quoted}")
  set(${out_var} "\"${quoted}\"" PARENT_SCOPE)
endfunction()

kestrow_desktop_exec(KESTROW_DESKTOP_EXEC "${CMAKE_INSTALL_PREFIX}/${KESTROW_BINDIR}/kestrow")
configure_file("${KESTROW_DESKTOP_TEMPLATE}" "${KESTROW_DESKTOP_STAGE}/kestrow.desktop" @ONLY)
file(INSTALL DESTINATION "${CMAKE_INSTALL_PREFIX}/${KESTROW_DATADIR}/applications" TYPE FILE
     FILES "${KESTROW_DESKTOP_STAGE}/kestrow.desktop")
