# dbhost_script(NAME SOURCES...): a script plug-in NAME.so in the build's
# objects folder, where the dbhost of this build finds it, and installed to
# the install's objects folder. It has no run path of its own: the libdbhost
# it needs is the one the loading program has loaded.
function(dbhost_script name)
  add_library(${name} MODULE ${ARGN})
  target_link_libraries(${name} PRIVATE dbhost)
  set_target_properties(${name} PROPERTIES
    PREFIX "" OUTPUT_NAME ${name}
    LIBRARY_OUTPUT_DIRECTORY ${DBHOST_OBJECTS_DIR}
    SKIP_BUILD_RPATH ON INSTALL_RPATH ""
    CXX_VISIBILITY_PRESET hidden)
  install(TARGETS ${name} LIBRARY DESTINATION ${DBHOST_INSTALL_OBJECTS_RELDIR})
endfunction()
