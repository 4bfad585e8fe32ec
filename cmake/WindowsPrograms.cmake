# What every Windows program of the build shares: a link that gives the same bytes each
# time, and the application manifest (varnel_embed_manifest) for the programs we ship.
enable_language(RC)

# The linker writes a time into each program's header, by default the time of the
# link, so two builds of one commit would differ. GNU ld takes SOURCE_DATE_EPOCH
# instead when it is set: the one given to CMake, else the commit's own date; a tree
# outside git gets no time at all (zero). Read again at every configure, so a new
# commit relinks with its date.
set(varnel_epoch "$ENV{SOURCE_DATE_EPOCH}")
if(varnel_epoch STREQUAL "")
    find_package(Git QUIET)
    if(GIT_FOUND)
        execute_process(COMMAND ${GIT_EXECUTABLE} log -1 --format=%ct
                        WORKING_DIRECTORY ${PROJECT_SOURCE_DIR}
                        OUTPUT_VARIABLE varnel_epoch OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
    endif()
endif()
if(varnel_epoch MATCHES "^[0-9]+$")
    set(VARNEL_SOURCE_DATE_EPOCH ${varnel_epoch} CACHE INTERNAL "The time in the programs' headers")
    set(CMAKE_CXX_LINKER_LAUNCHER ${CMAKE_COMMAND} -E env SOURCE_DATE_EPOCH=${varnel_epoch})
else()
    set(VARNEL_SOURCE_DATE_EPOCH 0 CACHE INTERNAL "The time in the programs' headers")
    add_link_options(LINKER:--no-insert-timestamp)
endif()

# asInvoker, the Windows versions it was tested for, per-monitor DPI awareness, and not
# the UTF-8 code page (see the file). The joining window and the command line keep the
# classic controls; the viewer takes the system's look with the common controls 6, the
# only ones that draw the sort arrows in its list's header.
file(WRITE ${PROJECT_BINARY_DIR}/packaging/windows/manifest.rc.in
     "// Made by cmake/WindowsPrograms.cmake.\n"
     "#include <winuser.h>\n"
     "CREATEPROCESS_MANIFEST_RESOURCE_ID RT_MANIFEST \"@manifest_file@\"\n")
foreach(kind IN ITEMS classic themed)
    if(kind STREQUAL "themed")
        set(controls_comment "the look of the system, and the sort arrows of the list's header")
        string(CONCAT controls_dependency
               "  <dependency>\n"
               "    <dependentAssembly>\n"
               "      <assemblyIdentity type=\"win32\" name=\"Microsoft.Windows.Common-Controls\" "
               "version=\"6.0.0.0\" processorArchitecture=\"*\" publicKeyToken=\"6595b64144ccf1df\" "
               "language=\"*\"/>\n"
               "    </dependentAssembly>\n"
               "  </dependency>\n")
    else()
        set(controls_comment "the others keep the classic look")
        set(controls_dependency "")
    endif()
    set(manifest_file ${PROJECT_BINARY_DIR}/packaging/windows/varnel-${kind}.manifest)
    configure_file(${PROJECT_SOURCE_DIR}/packaging/windows/varnel.manifest.in ${manifest_file} @ONLY)
    configure_file(${PROJECT_BINARY_DIR}/packaging/windows/manifest.rc.in
                   ${PROJECT_BINARY_DIR}/packaging/windows/manifest-${kind}.rc @ONLY)
    set_source_files_properties(${PROJECT_BINARY_DIR}/packaging/windows/manifest-${kind}.rc
                                PROPERTIES OBJECT_DEPENDS ${manifest_file})
endforeach()

# The classic manifest for the programs named; varnel_embed_themed_manifest the
# viewer's.
function(varnel_embed_manifest)
    foreach(target IN LISTS ARGN)
        target_sources(${target} PRIVATE ${PROJECT_BINARY_DIR}/packaging/windows/manifest-classic.rc)
    endforeach()
endfunction()
function(varnel_embed_themed_manifest)
    foreach(target IN LISTS ARGN)
        target_sources(${target} PRIVATE ${PROJECT_BINARY_DIR}/packaging/windows/manifest-themed.rc)
    endforeach()
endfunction()
