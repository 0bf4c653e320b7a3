# qmllint over the QML module with unknown members and type mismatches raised to
# warnings. The module's .qmllint.ini keeps both at info, because Debian's Qt 6.4
# type descriptions lack some of Qt's own members; here every message fails
# except those about one of the Qt types named below, so a misspelt or mistyped
# member of one of our own types (view models, dialog models, status objects)
# fails the suite.
#
# cmake -DINPUTS=<file setting QMLLINT, IMPORT_DIRS, RESOURCES, QML_FILES>
#       -DWORK_DIR=<folder the module's files are named from> -DJSON=<report file>
#       -P QmlLintTypes.cmake
cmake_minimum_required(VERSION 3.25)

foreach(v INPUTS WORK_DIR JSON)
  if(NOT DEFINED ${v})
    message(FATAL_ERROR "QmlLintTypes.cmake needs -D${v}=...")
  endif()
endforeach()
include(${INPUTS})

# Qt types whose descriptions in Debian's Qt 6.4 miss what exists at run time:
# the list models' base class is not described at all, and Qt's sequence types
# lack the JavaScript array methods (indexOf) that the engine gives them.
set(qt_own_gaps QAbstractItemModel QList<int>)
# Members of Qt's own global objects described as plain values although they are
# methods, named as the source calls them.
set(qt_own_methods Qt.callLater)

# The forms in which a message names the type it is about; the first group is
# that type.
set(about_type_forms
  "^Property \"[A-Za-z0-9_]+\" not found on type \"([^\"]+)\"$"
  "^Type \"([^\"]+)\" of property \"[A-Za-z0-9_]+\" not found\\.")
# The form that names only the member; the source at the message's place tells
# whose member it is.
set(value_member_form "^Property \"([A-Za-z0-9_]+)\" is a QJSValue property\\.")

set(args --bare --property warning --type warning)
foreach(d IN LISTS IMPORT_DIRS)
  list(APPEND args -I ${d})
endforeach()
foreach(r IN LISTS RESOURCES)
  list(APPEND args --resource ${r})
endforeach()

file(REMOVE ${JSON})
# qmllint exits with 255 whenever it reports anything; the report decides.
execute_process(COMMAND ${QMLLINT} ${args} ${QML_FILES} --json ${JSON}
  WORKING_DIRECTORY ${WORK_DIR} RESULT_VARIABLE result OUTPUT_VARIABLE out ERROR_VARIABLE out)
if(NOT EXISTS ${JSON})
  message(FATAL_ERROR "qmllint wrote no report (exit ${result}):\n${out}")
endif()
file(READ ${JSON} report)

string(JSON file_count LENGTH "${report}" files)
list(LENGTH QML_FILES expected_count)
if(NOT file_count EQUAL expected_count)
  message(FATAL_ERROR "qmllint reported on ${file_count} of ${expected_count} files:\n${out}")
endif()

set(failures "")
set(tolerated 0)
math(EXPR last_file "${file_count} - 1")
foreach(f RANGE ${last_file})
  string(JSON file_name GET "${report}" files ${f} filename)
  string(JSON warning_count LENGTH "${report}" files ${f} warnings)
  if(warning_count EQUAL 0)
    continue()
  endif()
  math(EXPR last_warning "${warning_count} - 1")
  foreach(w RANGE ${last_warning})
    string(JSON level GET "${report}" files ${f} warnings ${w} type)
    string(JSON text GET "${report}" files ${f} warnings ${w} message)
    if(level STREQUAL "info" OR level STREQUAL "debug")
      continue()
    endif()
    string(JSON line ERROR_VARIABLE no_line GET "${report}" files ${f} warnings ${w} line)
    string(JSON column ERROR_VARIABLE no_column GET "${report}" files ${f} warnings ${w} column)
    string(JSON offset ERROR_VARIABLE no_offset GET "${report}" files ${f} warnings ${w} charOffset)
    set(about "")
    foreach(form IN LISTS about_type_forms)
      if(text MATCHES "${form}")
        set(about "${CMAKE_MATCH_1}")
        break()
      endif()
    endforeach()
    if(NOT about STREQUAL "" AND about IN_LIST qt_own_gaps)
      math(EXPR tolerated "${tolerated} + 1")
      continue()
    endif()
    if(text MATCHES "${value_member_form}")
      set(member "${CMAKE_MATCH_1}")
      set(known FALSE)
      foreach(method IN LISTS qt_own_methods)
        string(LENGTH "${method}" method_length)
        string(LENGTH "${member}" member_length)
        math(EXPR start "${offset} - ${method_length} + ${member_length}")
        if(NOT no_offset AND start GREATER_EQUAL 0)
          # As hexadecimal: a text read with a limit comes back with a line end added.
          file(READ ${file_name} called OFFSET ${start} LIMIT ${method_length} HEX)
          string(HEX "${method}" method_hex)
          if(called STREQUAL method_hex)
            set(known TRUE)
          endif()
        endif()
      endforeach()
      if(known)
        math(EXPR tolerated "${tolerated} + 1")
        continue()
      endif()
    endif()
    file(RELATIVE_PATH shown ${WORK_DIR} ${file_name})
    string(APPEND failures "${shown}:${line}:${column}: ${level}: ${text}\n")
  endforeach()
endforeach()

if(NOT failures STREQUAL "")
  message(FATAL_ERROR "qmllint found members or types it cannot check:\n${failures}")
endif()
message(STATUS "qmllint: ${file_count} files, no unknown member or mistyped binding of our own types "
               "(${tolerated} messages about Qt's own incomplete types)")
