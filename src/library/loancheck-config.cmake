# find_package(loancheck) gives loancheck::loancheck: the shared library,
# or the static one when LOANCHECK_USE_STATIC is set true before the call.
# Both are also there by their own names, loancheck::loancheck_shared and
# loancheck::loancheck_static.
# The static library's threads come from Threads::Threads, which the
# program using it finds as the library was built.
include(CMakeFindDependencyMacro)
find_dependency(Threads)
include(${CMAKE_CURRENT_LIST_DIR}/loancheck-targets.cmake)
if(NOT TARGET loancheck::loancheck)
  add_library(loancheck::loancheck INTERFACE IMPORTED)
  if(LOANCHECK_USE_STATIC)
    target_link_libraries(loancheck::loancheck INTERFACE loancheck::loancheck_static)
  else()
    target_link_libraries(loancheck::loancheck INTERFACE loancheck::loancheck_shared)
  endif()
endif()
