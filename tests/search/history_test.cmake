set(QS_TEST_EXTRA_SOURCES ${dir}/core_services_fallback.cpp)
