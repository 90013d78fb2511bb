# A group is one static library made of whole module folders under src/. Sources are found by
# glob so that adding a file to a module needs no build-file edit; the dependency list of each
# group is the architecture and is written out by hand in src/CMakeLists.txt.
function(fenwa_group name)
    cmake_parse_arguments(ARG "" "" "MODULES;DEPENDS" ${ARGN})
    set(sources "")
    get_property(taken GLOBAL PROPERTY FENWA_MODULES_TAKEN)
    foreach(module IN LISTS ARG_MODULES)
        file(GLOB_RECURSE module_sources CONFIGURE_DEPENDS
             "${PROJECT_SOURCE_DIR}/src/${module}/*.cpp")
        # A folder nested in this one that an earlier group already holds stays with that group,
        # so that `ui` can hold every view while `ui/toolkit` sits lower in the build order.
        foreach(other IN LISTS taken)
            list(FILTER module_sources EXCLUDE REGEX "^${PROJECT_SOURCE_DIR}/src/${other}/")
        endforeach()
        list(APPEND sources ${module_sources})
        set_property(GLOBAL PROPERTY "FENWA_GROUP_OF_${module}" "fenwa_${name}")
    endforeach()
    set_property(GLOBAL APPEND PROPERTY FENWA_MODULES_TAKEN ${ARG_MODULES})
    set(target "fenwa_${name}")
    if(sources)
        add_library(${target} STATIC ${sources})
        target_include_directories(${target} PUBLIC "${PROJECT_SOURCE_DIR}/src")
        target_link_libraries(${target} PUBLIC ${ARG_DEPENDS})
        target_compile_definitions(${target} PUBLIC
            FENWA_VERSION="${PROJECT_VERSION}")
    else()
        add_library(${target} INTERFACE)
        target_include_directories(${target} INTERFACE "${PROJECT_SOURCE_DIR}/src")
        target_link_libraries(${target} INTERFACE ${ARG_DEPENDS})
        target_compile_definitions(${target} INTERFACE FENWA_VERSION="${PROJECT_VERSION}")
    endif()
endfunction()

# The library target that holds a module folder.
function(fenwa_group_of module out)
    get_property(group GLOBAL PROPERTY "FENWA_GROUP_OF_${module}")
    # A folder that is not a module of its own belongs to the nearest enclosing module.
    set(parent "${module}")
    while(NOT group AND parent MATCHES "/")
        get_filename_component(parent "${parent}" DIRECTORY)
        get_property(group GLOBAL PROPERTY "FENWA_GROUP_OF_${parent}")
    endwhile()
    if(NOT group)
        message(FATAL_ERROR "module '${module}' belongs to no group in src/CMakeLists.txt")
    endif()
    set(${out} ${group} PARENT_SCOPE)
endfunction()

# Compiles a file into `target` as a function `qualified_name()` returning its bytes.
function(fenwa_embed target file qualified_name)
    get_filename_component(stem "${file}" NAME_WE)
    set(out "${PROJECT_BINARY_DIR}/embedded/${stem}.cpp")
    add_custom_command(
        OUTPUT "${out}"
        COMMAND "${CMAKE_COMMAND}" -DINPUT=${file} -DOUTPUT=${out} -DNAME=${qualified_name}
                -P "${PROJECT_SOURCE_DIR}/cmake/embed_file.cmake"
        DEPENDS "${file}" "${PROJECT_SOURCE_DIR}/cmake/embed_file.cmake"
        VERBATIM)
    target_sources(${target} PRIVATE "${out}")
endfunction()
