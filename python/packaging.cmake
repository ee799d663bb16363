# The Debian package python3-loancheck, made of the install component
# python. Included before include(CPack).
include(${CMAKE_CURRENT_LIST_DIR}/find_python.cmake)
find_package(Python3 COMPONENTS Interpreter QUIET)
set(CPACK_DEBIAN_PYTHON_PACKAGE_NAME python3-loancheck)
set(CPACK_DEBIAN_PYTHON_PACKAGE_SECTION python)
set(CPACK_DEBIAN_PYTHON_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PYTHON_PACKAGE_SHLIBDEPS ON)
string(CONCAT CPACK_COMPONENT_PYTHON_DESCRIPTION
       "judge loans exactly from Python, over NumPy arrays\n"
       "The Python module loancheck, over NumPy arrays: loancheck.parse reads\n"
       "loan records from text as the loancheck program reads them, and\n"
       "loancheck.judge tells, for columns of records, whether each loan is\n"
       "paid off within its term, with the program's exact verdicts.\n"
       "${about_engine}")
# The module is built for one Python version's interpreter, and imports
# NumPy at run time.
if(Python3_Interpreter_FOUND)
  math(EXPR loancheck_python_next_minor "${Python3_VERSION_MINOR} + 1")
  string(CONCAT CPACK_DEBIAN_PYTHON_PACKAGE_DEPENDS
         "python3 (>= ${Python3_VERSION_MAJOR}.${Python3_VERSION_MINOR}~), "
         "python3 (<< ${Python3_VERSION_MAJOR}.${loancheck_python_next_minor}), python3-numpy")
endif()
