# Configures throwaway build folders of the project (configuring only, nothing is built) and reads the
# endpoint settings back from the generated headers: values given with -D stay, a switch of profile moves only
# the values the user did not set.
#   cmake -DSOURCE_DIR=<root> -DWORK_DIR=<scratch folder> -DGENERATOR=<generator> -P build_settings_test.cmake
cmake_minimum_required(VERSION 3.20)

foreach(arg SOURCE_DIR WORK_DIR GENERATOR)
  if(NOT DEFINED ${arg})
    message(FATAL_ERROR "${arg} is not set")
  endif()
endforeach()
file(REMOVE_RECURSE "${WORK_DIR}")

function(configure folder)
  execute_process(COMMAND "${CMAKE_COMMAND}" -S "${SOURCE_DIR}" -B "${folder}" -G "${GENERATOR}" ${ARGN}
                  RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE out)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "configuring ${folder} with ${ARGN} failed:\n${out}")
  endif()
endfunction()

# Each expectation is "NAME=value": the generated headers of the folder must define NAME as "value" (a text)
# or as value (a number).
function(expect_settings folder)
  file(STRINGS "${folder}/generated/wallet/wallet_settings.h" wallet REGEX "^#define ")
  file(STRINGS "${folder}/generated/app/app_settings.h" app REGEX "^#define ")
  file(STRINGS "${folder}/generated/identity/identity_settings.h" identity REGEX "^#define ")
  set(defines ${wallet} ${app} ${identity})
  foreach(expected IN LISTS ARGN)
    string(FIND "${expected}" "=" eq)
    string(SUBSTRING "${expected}" 0 ${eq} name)
    math(EXPR from "${eq} + 1")
    string(SUBSTRING "${expected}" ${from} -1 value)
    set(found "")
    foreach(line IN LISTS defines)
      if(line MATCHES "^#define ${name} (.*)$")
        set(found "${CMAKE_MATCH_1}")
      endif()
    endforeach()
    if(NOT found STREQUAL "\"${value}\"" AND NOT (value MATCHES "^[0-9]+$" AND found STREQUAL "${value}"))
      message(SEND_ERROR "${folder}: ${name} is ${found}, expected \"${value}\"")
    endif()
  endforeach()
endfunction()

set(svc "svc.example")
set(woc "https://woc.example/v1/bsv/main")
set(ca "/etc/ssl/brikfall-ca.pem")
set(test_operator_key "03e184c859e9dfb1753254b489edc681be7d7b91fd6f150f49f40212b3fa14a861")
set(operator_key "02aa00000000000000000000000000000000000000000000000000000000000001")

# A new release folder keeps every value given with -D; the others take the release defaults, which pin no
# address for the service host and set no operator key (the test build's key never reaches a release).
set(a "${WORK_DIR}/given")
configure("${a}" -DBRIKFALL_TEST_BUILD=OFF -DSERVICE_DOMAIN=${svc} -DWOC_API_BASE=${woc} -DCA_BUNDLE=${ca})
expect_settings("${a}" SERVICE_DOMAIN=${svc} WOC_API_BASE=${woc} HTTP_CA_BUNDLE=${ca}
                SERVICE_HOST_ADDRESS= SERVICE_HOST_PORT=443 ARC_TX_URL=https://arc.gorillapool.io/v1/tx
                RELEASE_PAGE_URL=https://veldomark.com/brikfall/ OPERATOR_ENCRYPTION_PUBKEY=
                PLAYER_HOSTS_MAY_BE_LOCAL=0)

# The same folder switched to the test build: the user's values survive, the rest take the test defaults,
# the service host pinned to loopback on a port a user without root may open among them.
configure("${a}" -DBRIKFALL_TEST_BUILD=ON)
expect_settings("${a}" SERVICE_DOMAIN=${svc} WOC_API_BASE=${woc} HTTP_CA_BUNDLE=${ca}
                SERVICE_HOST_ADDRESS=127.0.0.1 SERVICE_HOST_PORT=48447 ARC_TX_URL=https://arc.localhost:48444/v1/tx
                RELEASE_PAGE_URL=https://release.localhost:48446/brikfall/ OPERATOR_ENCRYPTION_PUBKEY=${test_operator_key}
                PLAYER_HOSTS_MAY_BE_LOCAL=1)

# And back: the values the user never set follow the profile again.
configure("${a}" -DBRIKFALL_TEST_BUILD=OFF)
expect_settings("${a}" SERVICE_DOMAIN=${svc} SERVICE_HOST_ADDRESS= SERVICE_HOST_PORT=443 ARC_TX_URL=https://arc.gorillapool.io/v1/tx
                OPERATOR_ENCRYPTION_PUBKEY= PLAYER_HOSTS_MAY_BE_LOCAL=0)

# A release folder configured before each value remembered its default: the loopback pin it was given by
# default goes, a value the user changed stays.
set(b "${WORK_DIR}/earlier")
configure("${b}" -DBRIKFALL_TEST_BUILD=OFF -DBRIKFALL_SETTINGS_PROFILE=release-2 -DSERVICE_HOST_ADDRESS=127.0.0.1
          -DSERVICE_DOMAIN=veldomark.com -DARC_TX_URL=https://arc.example/v1/tx -DOPERATOR_ENCRYPTION_PUBKEY=${operator_key})
expect_settings("${b}" SERVICE_HOST_ADDRESS= SERVICE_DOMAIN=veldomark.com ARC_TX_URL=https://arc.example/v1/tx
                OPERATOR_ENCRYPTION_PUBKEY=${operator_key})

file(REMOVE_RECURSE "${WORK_DIR}")
