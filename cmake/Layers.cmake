# Each layer's library sees only the folders that its row of the layer table in CONTRIBUTING.md lets
# it include: its include folder holds links to those folders alone, so an include that points the
# wrong way does not compile. scripts/check-layers reads the same table.
set(PAVLORA_LAYER_TABLE ${PROJECT_SOURCE_DIR}/CONTRIBUTING.md)
set_property(DIRECTORY ${PROJECT_SOURCE_DIR} APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${PAVLORA_LAYER_TABLE})

# The folders below src/ that `layer` (a row's first column, e.g. "core" or "features/home") may
# include, as its row lists them.
function(pavlora_layer_allowed layer out)
    file(STRINGS ${PAVLORA_LAYER_TABLE} rows REGEX "^ *\\| `[^`]+` \\|")
    string(REGEX REPLACE "^features/.*" "features/<name>" row_key "${layer}")
    string(REGEX REPLACE "^features/" "" feature_name "${layer}")
    foreach(row IN LISTS rows)
        if(NOT row MATCHES "^ *\\| `([^`]+)` \\|[^|]*\\|(.*)\\|$")
            continue()
        endif()
        if(NOT CMAKE_MATCH_1 STREQUAL row_key)
            continue()
        endif()
        string(REGEX MATCHALL "`[^`]+`" folders "${CMAKE_MATCH_2}")
        set(allowed "")
        foreach(folder IN LISTS folders)
            string(REPLACE "`" "" folder "${folder}")
            string(REPLACE "<name>" "${feature_name}" folder "${folder}")
            if(folder STREQUAL "features/*")
                file(GLOB features RELATIVE ${PROJECT_SOURCE_DIR}/src LIST_DIRECTORIES true
                     ${PROJECT_SOURCE_DIR}/src/features/*)
                list(APPEND allowed ${features})
            else()
                list(APPEND allowed ${folder})
            endif()
        endforeach()
        set(${out} ${allowed} PARENT_SCOPE)
        return()
    endforeach()
    message(FATAL_ERROR "The layer table in CONTRIBUTING.md has no row for src/${layer}")
endfunction()

# Gives `target` (the library of src/`layer`) an include folder of links to the folders its layer
# may include, and hands it on to whatever links the library.
function(pavlora_layer_includes target layer)
    pavlora_layer_allowed(${layer} allowed)
    string(REPLACE "/" "_" tree_name "${layer}")
    set(tree ${CMAKE_BINARY_DIR}/layers/${tree_name})
    file(REMOVE_RECURSE ${tree})
    foreach(folder IN LISTS allowed)
        get_filename_component(parent ${tree}/${folder} DIRECTORY)
        file(MAKE_DIRECTORY ${parent})
        file(CREATE_LINK ${PROJECT_SOURCE_DIR}/src/${folder} ${tree}/${folder} SYMBOLIC)
    endforeach()
    target_include_directories(${target} PUBLIC ${tree})
endfunction()
