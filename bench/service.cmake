# Load test of the reference service over loopback: GET and PUT requests per
# second for a 1,000-bookmark list with 16 concurrent clients, on SQLite, on
# PostgreSQL and with two instances on one PostgreSQL database (the private
# server of the service tests, so it is built with the tests).
find_package(CURL REQUIRED)
if(TARGET service_testing)
  add_executable(service_load_bench ${CMAKE_CURRENT_LIST_DIR}/service_load_bench.cpp)
  target_link_libraries(service_load_bench PRIVATE service_testing CURL::libcurl benchmark::benchmark)
endif()
