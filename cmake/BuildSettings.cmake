# Cloud hosts, signing keys and the upload key are build settings. The defaults
# point at the simulated cloud on loopback and are test-only values.
set(DRAVENLY_SIM_CLOUD_PORT "18080" CACHE STRING "Port of the simulated cloud used by the defaults")
set(_sim "http://127.0.0.1:${DRAVENLY_SIM_CLOUD_PORT}")

set(DRAVENLY_DEALER_HOST_TEST "${_sim}" CACHE STRING "Dealer host of the test environment")
set(DRAVENLY_DEALER_HOST_GRAY "${_sim}" CACHE STRING "Dealer host of the gray environment")
set(DRAVENLY_DEALER_HOST_PROD "${_sim}" CACHE STRING "Dealer host of the prod environment")
set(DRAVENLY_REGION_URL_T1 "${_sim}/region/T1" CACHE STRING "Regional cloud base URL of the test region")
set(DRAVENLY_REGION_URL_CHN "${_sim}/region/CHN" CACHE STRING "Regional cloud base URL of CHN")
set(DRAVENLY_REGION_URL_EUR "${_sim}/region/EUR" CACHE STRING "Regional cloud base URL of EUR")
set(DRAVENLY_REGION_URL_USA "${_sim}/region/USA" CACHE STRING "Regional cloud base URL of USA")
set(DRAVENLY_SIGN_KEY_TEST "test-only-sign-key-0123456789abc" CACHE STRING "Signing key of the test environment (32 characters)")
set(DRAVENLY_SIGN_KEY_PROD "test-only-sign-key-prod-98765432" CACHE STRING "Signing key of gray and prod (32 characters)")
set(DRAVENLY_EVENT_UPLOAD_KEY "test-only-event-upload-key-00000" CACHE STRING "AES-256 key of the usage-event upload (32 characters)")
set(DRAVENLY_ENV_SWITCH_EMAIL_CODE "TESTQ0001" CACHE STRING "Hidden login switch: text the e-mail field must contain (five capitals, four digits)")
set(DRAVENLY_ENV_SWITCH_PASSWORD_CODE "TSTdev001" CACHE STRING "Hidden login switch: text the password field must contain (three capitals, three small letters, three digits)")

configure_file(${CMAKE_CURRENT_LIST_DIR}/BuildConfig.h.in ${CMAKE_BINARY_DIR}/generated/BuildConfig.h @ONLY)
