# Run by ctest as it starts (after every suite is known): each page set,
# its variable, the script that makes it, and the suites that need it.
set(_sets
    "RASTEL_PAGES|scripts/make-pages.sh|encode_interop,geometry_interop"
    "RASTEL_CORPUS|scripts/make-corpus.sh|decode_corpus,encode_interop,reader_interop,reader_tools,hostread"
    "RASTEL_FAXCORPUS|scripts/make-fax-corpus.sh|fax_corpus,fax_corpus_render,decode_damage")
foreach(_set IN LISTS _sets)
  string(REPLACE "|" ";" _parts "${_set}")
  list(GET _parts 0 _variable)
  list(GET _parts 1 _script)
  list(GET _parts 2 _list)
  string(REPLACE "," ";" _suites "${_list}")
  if("$ENV{${_variable}}" STREQUAL "")
    set(_skipped "")
    foreach(_suite IN LISTS _suites)
      set_tests_properties(${_suite} PROPERTIES DISABLED TRUE)
      list(APPEND _skipped ${_suite})
    endforeach()
    list(JOIN _skipped ", " _names)
    message("${_variable} is not set: not running ${_names}; make the set with "
            "${_script} DIR and export ${_variable}=DIR (scripts/test.sh does both)")
  endif()
endforeach()
