# Copies a PDB into a symbol store's layout, as debuggers look it up from the binary's CodeView
# entry: STORE/<name>.pdb/<GUID><age>/<name>.pdb, the GUID as 32 hex digits without dashes and
# the age in hex.
#   cmake -DPDB=FILE -DSTORE=FOLDER -DPDBUTIL=llvm-pdbutil -P symbol_store.cmake
execute_process(COMMAND ${PDBUTIL} dump --summary ${PDB} OUTPUT_VARIABLE summary RESULT_VARIABLE failed)
string(REGEX MATCH "GUID: {([0-9A-F-]+)}" guid_line "${summary}")
set(guid "${CMAKE_MATCH_1}")
string(REGEX MATCH "Age: ([0-9]+)" age_line "${summary}")
set(age "${CMAKE_MATCH_1}")
if(failed OR guid STREQUAL "" OR age STREQUAL "")
    message(FATAL_ERROR "${PDB}: no GUID and age in:\n${summary}")
endif()
string(REPLACE "-" "" guid "${guid}")
math(EXPR age "${age}" OUTPUT_FORMAT HEXADECIMAL)
string(REGEX REPLACE "^0x" "" age "${age}")
string(TOUPPER "${age}" age)
get_filename_component(name ${PDB} NAME)
file(COPY ${PDB} DESTINATION ${STORE}/${name}/${guid}${age})
message(STATUS "Symbol store: ${STORE}/${name}/${guid}${age}/${name}")
