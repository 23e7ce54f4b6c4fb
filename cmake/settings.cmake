# Build settings of the endpoints and the operator's addresses. The test build points every endpoint
# at the local stand-ins; the release build at the real services.
# The test build's hosts: the service domain is pinned to 127.0.0.1:443; the other hosts end in ".localhost",
# which libcurl resolves to loopback by itself, so a hand-run tools/stand_in_server on these fixed ports serves a
# test-build game. Tests do not use these ports: they redirect each host to their own server's port (a test seam).
set(_settings_defaults_rev 2)
if(BRIKFALL_TEST_BUILD)
  set(_settings_profile "test-${_settings_defaults_rev}")
  set(_service_domain "brikfall.test")
  set(_woc_base "https://woc.localhost:48443/v1/bsv/main")
  set(_arc_url "https://arc.localhost:48444/v1/tx")
  set(_ord_base "https://ordinals.localhost:48445/api")
  set(_release_url "https://release.localhost:48446/brikfall/")
  set(_ca_bundle "${CMAKE_BINARY_DIR}/test_ca/ca.pem")
else()
  set(_settings_profile "release-${_settings_defaults_rev}")
  set(_service_domain "veldomark.com")
  set(_woc_base "https://api.whatsonchain.com/v1/bsv/main")
  set(_arc_url "https://arc.gorillapool.io/v1/tx")
  set(_ord_base "https://ordinals.gorillapool.io/api")
  set(_release_url "https://veldomark.com/brikfall/")
  set(_ca_bundle "")
endif()

# A build folder configured with other defaults (the other profile, or older values) takes the new ones; a new
# build folder keeps the values given with -D.
set(_settings_stale FALSE)
if(DEFINED CACHE{BRIKFALL_SETTINGS_PROFILE})
  if(NOT "${BRIKFALL_SETTINGS_PROFILE}" STREQUAL "${_settings_profile}")
    set(_settings_stale TRUE)
  endif()
elseif(DEFINED CACHE{SERVICE_DOMAIN})
  set(_settings_stale TRUE)
endif()
if(_settings_stale)
  set(_settings_force FORCE)
else()
  set(_settings_force "")
endif()
set(BRIKFALL_SETTINGS_PROFILE "${_settings_profile}" CACHE INTERNAL "Which defaults the endpoint settings hold")

set(SERVICE_DOMAIN "${_service_domain}" CACHE STRING "The operator's service domain" ${_settings_force})
set(SERVICE_HOST_ADDRESS "127.0.0.1" CACHE STRING "The pinned address of the operator's service host")
set(WOC_API_BASE "${_woc_base}" CACHE STRING "WhatsOnChain API base" ${_settings_force})
set(ARC_TX_URL "${_arc_url}" CACHE STRING "ARC broadcaster transaction URL" ${_settings_force})
set(ORDINALS_API_BASE "${_ord_base}" CACHE STRING "Ordinals indexer API base" ${_settings_force})
set(RELEASE_PAGE_URL "${_release_url}" CACHE STRING "The maker's release page" ${_settings_force})
set(CA_BUNDLE "${_ca_bundle}" CACHE STRING "CA bundle for libcurl, trusted alone; empty for the system's store" ${_settings_force})
set(ARCADE_HOUSE_ADDRESS "16fX1KWoH2UkT14MdfC9joKpE4J6HCytym" CACHE STRING "The arcade's house address")
set(ARCADE_POT_ADDRESS "12MAFTEwMvuTZ3Df2N6uHQhzdGW4uEBBXh" CACHE STRING "The weekly pot address")
set(ARCADE_ORACLE_ADDRESS "1GpNems9a4MQXvzhSKgKCcmweQac1H9mpD" CACHE STRING "The score oracle address")
set(REPORT_FEE_ADDRESS "18CmVw3BEGSkK5zWdP9qi1KCqhUcPjWwsE" CACHE STRING "The report fee address")
set(REPORT_ORACLE_ADDRESS "121et9aEVgjozr6EhK4Vef72ma9oEZBmd8" CACHE STRING "The report address")
set(OPERATOR_HANDLE "operator" CACHE STRING "The operator's paymail handle for reports")

# Environment of every test: sanitizer options and the suppressions of system libraries' leaks.
set(BRIKFALL_TEST_ENV
  "SDL_VIDEODRIVER=offscreen;SDL_AUDIODRIVER=dummy;ASAN_OPTIONS=detect_leaks=1:abort_on_error=0;LSAN_OPTIONS=suppressions=${CMAKE_SOURCE_DIR}/tests/lsan.supp:print_suppressions=0;UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1")

# One settings header per subsystem, generated from the values above.
configure_file(${CMAKE_SOURCE_DIR}/app/app_settings.h.in ${CMAKE_BINARY_DIR}/generated/app/app_settings.h @ONLY)
configure_file(${CMAKE_SOURCE_DIR}/wallet/wallet_settings.h.in ${CMAKE_BINARY_DIR}/generated/wallet/wallet_settings.h @ONLY)
configure_file(${CMAKE_SOURCE_DIR}/identity/identity_settings.h.in ${CMAKE_BINARY_DIR}/generated/identity/identity_settings.h @ONLY)
