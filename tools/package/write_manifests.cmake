# Script mode, for packages assembled outside this build (scripts/release.sh):
# cmake -DPACKAGE_DIR=... -DPACKAGE_NAME=... -DAPP_NAME=... -DAPP_VERSION=...
#       -DPLATFORM=... [-DFILES=a;b] -P write_manifests.cmake
include(${CMAKE_CURRENT_LIST_DIR}/manifests.cmake)
write_manifests(${PACKAGE_DIR} ${PACKAGE_NAME} ${APP_NAME} ${APP_VERSION} ${PLATFORM} ${FILES})
