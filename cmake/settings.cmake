# Build settings of the endpoints and the operator's addresses and key. The test build points every endpoint
# at the local stand-ins; the release build at the real services.
# The test build's hosts: the service domain is pinned to 127.0.0.1 and its port 443 is sent on to port
# SERVICE_HOST_PORT (48447, which a user without root may open); the other hosts end in ".localhost", which
# libcurl resolves to loopback by itself, so a hand-run tools/stand_in_server on these fixed ports serves a
# test-build game. Tests do not use these ports: they redirect each host to their own server's port (a test seam).
# The release build pins nothing (SERVICE_HOST_ADDRESS empty): the service host is resolved like any other. A
# build that knows the service's address sets SERVICE_HOST_ADDRESS to pin it.

# The endpoint defaults of one profile, as <prefix><NAME>.
macro(_brikfall_endpoint_defaults prefix test_build)
  if("${test_build}")
    set(${prefix}SERVICE_DOMAIN "brikfall.test")
    set(${prefix}SERVICE_HOST_ADDRESS "127.0.0.1")
    set(${prefix}SERVICE_HOST_PORT "48447")
    set(${prefix}WOC_API_BASE "https://woc.localhost:48443/v1/bsv/main")
    set(${prefix}ARC_TX_URL "https://arc.localhost:48444/v1/tx")
    set(${prefix}ORDINALS_API_BASE "https://ordinals.localhost:48445/api")
    set(${prefix}RELEASE_PAGE_URL "https://release.localhost:48446/brikfall/")
    set(${prefix}CA_BUNDLE "${CMAKE_BINARY_DIR}/test_ca/ca.pem")
    # A fixed key whose private half the tests hold, so that they can read what the game encrypts.
    set(${prefix}OPERATOR_ENCRYPTION_PUBKEY "03e184c859e9dfb1753254b489edc681be7d7b91fd6f150f49f40212b3fa14a861")
  else()
    set(${prefix}SERVICE_DOMAIN "veldomark.com")
    set(${prefix}SERVICE_HOST_ADDRESS "")
    set(${prefix}SERVICE_HOST_PORT "443")
    set(${prefix}WOC_API_BASE "https://api.whatsonchain.com/v1/bsv/main")
    set(${prefix}ARC_TX_URL "https://arc.gorillapool.io/v1/tx")
    set(${prefix}ORDINALS_API_BASE "https://ordinals.gorillapool.io/api")
    set(${prefix}RELEASE_PAGE_URL "https://veldomark.com/brikfall/")
    set(${prefix}CA_BUNDLE "")
    # The operator publishes no key with the program yet: reports cannot be encrypted until one is set.
    set(${prefix}OPERATOR_ENCRYPTION_PUBKEY "")
  endif()
endmacro()

set(_endpoint_doc_SERVICE_DOMAIN "The operator's service domain")
set(_endpoint_doc_SERVICE_HOST_ADDRESS "The IPv4 address the service host is pinned to; empty: no pin")
set(_endpoint_doc_SERVICE_HOST_PORT "The port of SERVICE_HOST_ADDRESS that the service host's port 443 is sent to")
set(_endpoint_doc_WOC_API_BASE "WhatsOnChain API base")
set(_endpoint_doc_ARC_TX_URL "ARC broadcaster transaction URL")
set(_endpoint_doc_ORDINALS_API_BASE "Ordinals indexer API base")
set(_endpoint_doc_RELEASE_PAGE_URL "The maker's release page")
set(_endpoint_doc_CA_BUNDLE "CA bundle for libcurl, trusted alone; empty for the system's store")
set(_endpoint_doc_OPERATOR_ENCRYPTION_PUBKEY
    "The operator's encryption public key (66 hex digits), written at start-up when its key file is missing")
set(_endpoint_settings SERVICE_DOMAIN SERVICE_HOST_ADDRESS SERVICE_HOST_PORT WOC_API_BASE ARC_TX_URL ORDINALS_API_BASE
    RELEASE_PAGE_URL CA_BUNDLE OPERATOR_ENCRYPTION_PUBKEY)

_brikfall_endpoint_defaults(_endpoint_default_ "${BRIKFALL_TEST_BUILD}")

# Each value remembers the default it was last given (BRIKFALL_DEFAULT_<NAME>). A value still equal to that
# default was not set by the user and follows the profile (switching between test and release builds takes the
# new default); any other value, and so every value given with -D on a new build folder, was set by the user
# and stays (a value given equal to its default cannot be told from it). -U<NAME> hands a value back.
# A folder configured before these records names its profile instead: it held that profile's defaults, with the
# service host pinned to 127.0.0.1 in both.
set(_endpoint_legacy FALSE)
if(DEFINED CACHE{BRIKFALL_SETTINGS_PROFILE})
  if("$CACHE{BRIKFALL_SETTINGS_PROFILE}" MATCHES "^(test|release)-")
    set(_endpoint_legacy TRUE)
    if(CMAKE_MATCH_1 STREQUAL "test")
      _brikfall_endpoint_defaults(_endpoint_legacy_ TRUE)
    else()
      _brikfall_endpoint_defaults(_endpoint_legacy_ FALSE)
    endif()
    set(_endpoint_legacy_SERVICE_HOST_ADDRESS "127.0.0.1")
    set(_endpoint_legacy_SERVICE_HOST_PORT "443")
  endif()
  unset(BRIKFALL_SETTINGS_PROFILE CACHE)
endif()

foreach(_name IN LISTS _endpoint_settings)
  set(_force "")
  if(DEFINED CACHE{BRIKFALL_DEFAULT_${_name}})
    if(DEFINED CACHE{${_name}} AND "$CACHE{${_name}}" STREQUAL "$CACHE{BRIKFALL_DEFAULT_${_name}}")
      set(_force FORCE)
    endif()
  elseif(_endpoint_legacy AND DEFINED CACHE{${_name}})
    if("$CACHE{${_name}}" STREQUAL "${_endpoint_legacy_${_name}}")
      set(_force FORCE)
    endif()
  endif()
  # Without FORCE this sets only a value the cache does not hold yet.
  set(${_name} "${_endpoint_default_${_name}}" CACHE STRING "${_endpoint_doc_${_name}}" ${_force})
  set(BRIKFALL_DEFAULT_${_name} "${_endpoint_default_${_name}}" CACHE INTERNAL "The default ${_name} was last given")
endforeach()

set(ARCADE_HOUSE_ADDRESS "16fX1KWoH2UkT14MdfC9joKpE4J6HCytym" CACHE STRING "The arcade's house address")
set(ARCADE_POT_ADDRESS "12MAFTEwMvuTZ3Df2N6uHQhzdGW4uEBBXh" CACHE STRING "The weekly pot address")
set(ARCADE_ORACLE_ADDRESS "1GpNems9a4MQXvzhSKgKCcmweQac1H9mpD" CACHE STRING "The score oracle address")
set(REPORT_FEE_ADDRESS "18CmVw3BEGSkK5zWdP9qi1KCqhUcPjWwsE" CACHE STRING "The report fee address")
set(REPORT_ORACLE_ADDRESS "121et9aEVgjozr6EhK4Vef72ma9oEZBmd8" CACHE STRING "The report address")
set(OPERATOR_HANDLE "operator" CACHE STRING "The operator's paymail handle for reports")

# Environment of every test: sanitizer options and the suppressions of system libraries' leaks.
set(BRIKFALL_TEST_ENV
  "SDL_VIDEODRIVER=offscreen;SDL_AUDIODRIVER=dummy;ASAN_OPTIONS=detect_leaks=1:abort_on_error=0;LSAN_OPTIONS=suppressions=${CMAKE_SOURCE_DIR}/tests/lsan.supp:print_suppressions=0;UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1")

# Not a cache value: only the test and benchmark builds, whose stand-ins live on loopback, reach the players'
# hosts on local addresses, whatever is given.
if(BRIKFALL_TEST_BUILD OR BRIKFALL_BENCH)
  set(PLAYER_HOSTS_MAY_BE_LOCAL 1)
else()
  set(PLAYER_HOSTS_MAY_BE_LOCAL 0)
endif()

# One settings header per subsystem, generated from the values above.
configure_file(${CMAKE_SOURCE_DIR}/app/app_settings.h.in ${CMAKE_BINARY_DIR}/generated/app/app_settings.h @ONLY)
configure_file(${CMAKE_SOURCE_DIR}/wallet/wallet_settings.h.in ${CMAKE_BINARY_DIR}/generated/wallet/wallet_settings.h @ONLY)
configure_file(${CMAKE_SOURCE_DIR}/identity/identity_settings.h.in ${CMAKE_BINARY_DIR}/generated/identity/identity_settings.h @ONLY)
