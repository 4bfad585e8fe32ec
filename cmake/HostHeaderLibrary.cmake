# A header-only library for a cross build, taken from the build machine's headers.
# Only the library's own folder is copied into the build tree: putting the machine's
# whole include folder on the path would let its other headers (the C library's, say)
# shadow the target's.
#
#   varnel_host_header_library(<target> <header to look for> <folder to copy>)
function(varnel_host_header_library target header folder)
    find_path(VARNEL_HOST_${folder}_DIR ${header}
        PATHS /usr/include /usr/local/include
        NO_DEFAULT_PATH NO_CMAKE_FIND_ROOT_PATH REQUIRED)
    set(copy ${CMAKE_BINARY_DIR}/host-headers)
    file(COPY ${VARNEL_HOST_${folder}_DIR}/${folder} DESTINATION ${copy})
    add_library(${target} INTERFACE IMPORTED GLOBAL)
    target_include_directories(${target} SYSTEM INTERFACE ${copy})
endfunction()
