# Copies a PDB or a binary into a symbol store's layout, as debuggers look them up: a PDB from
# the binary's CodeView entry, STORE/<name>.pdb/<GUID><age>/<name>.pdb, the GUID as 32 hex
# digits without dashes and the age in hex; a binary (.dll, .exe) from a minidump's module
# record, STORE/<name>/<TimeDateStamp><SizeOfImage>/<name>, the time stamp as 8 hex digits and
# the image size in hex without leading zeros (e.g. Quorvel.dll/F29F20E74C000/Quorvel.dll).
#   cmake -DFILE=FILE -DSTORE=FOLDER [-DPDBUTIL=llvm-pdbutil] -P symbol_store.cmake
get_filename_component(name ${FILE} NAME)

# The little-endian number of `bytes` bytes at `offset` of FILE, in hex, two digits a byte,
# leading zeros kept.
function(read_number offset bytes out)
    file(READ ${FILE} hex OFFSET ${offset} LIMIT ${bytes} HEX)
    string(LENGTH "${hex}" length)
    math(EXPR expected "${bytes} * 2")
    if(NOT length EQUAL expected)
        message(FATAL_ERROR "${FILE}: too short for a PE header")
    endif()
    set(value "")
    foreach(at RANGE 0 ${length} 2)
        if(at LESS length)
            string(SUBSTRING "${hex}" ${at} 2 byte)
            set(value "${byte}${value}")
        endif()
    endforeach()
    string(TOUPPER "${value}" value)
    set(${out} "${value}" PARENT_SCOPE)
endfunction()

if(name MATCHES "\\.[pP][dD][bB]$")
    execute_process(COMMAND ${PDBUTIL} dump --summary ${FILE} OUTPUT_VARIABLE summary RESULT_VARIABLE failed)
    string(REGEX MATCH "GUID: {([0-9A-F-]+)}" guid_line "${summary}")
    set(guid "${CMAKE_MATCH_1}")
    string(REGEX MATCH "Age: ([0-9]+)" age_line "${summary}")
    set(age "${CMAKE_MATCH_1}")
    if(failed OR guid STREQUAL "" OR age STREQUAL "")
        message(FATAL_ERROR "${FILE}: no GUID and age in:\n${summary}")
    endif()
    string(REPLACE "-" "" guid "${guid}")
    math(EXPR age "${age}" OUTPUT_FORMAT HEXADECIMAL)
    string(REGEX REPLACE "^0x" "" age "${age}")
    string(TOUPPER "${guid}${age}" key)
else()
    read_number(60 4 pe)  # e_lfanew
    math(EXPR pe "0x${pe}")
    read_number(${pe} 4 signature)
    if(NOT signature STREQUAL "00004550")  # "PE\0\0"
        message(FATAL_ERROR "${FILE}: not a PE image")
    endif()
    math(EXPR stamp_at "${pe} + 8")        # in the file header
    math(EXPR size_at "${pe} + 24 + 56")   # in the optional header, at one place in PE32 and PE32+
    read_number(${stamp_at} 4 stamp)
    read_number(${size_at} 4 size)
    # Through math rather than a regular expression: CMake applies "^0+" again at each place the
    # previous replacement ended, so 000A0000 would lose its trailing zeros too.
    math(EXPR size "0x${size}" OUTPUT_FORMAT HEXADECIMAL)
    string(REGEX REPLACE "^0x" "" size "${size}")
    string(TOUPPER "${size}" size)
    set(key "${stamp}${size}")
endif()
file(COPY ${FILE} DESTINATION ${STORE}/${name}/${key})
message(STATUS "Symbol store: ${STORE}/${name}/${key}/${name}")
