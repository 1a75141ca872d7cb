# Every outside library comes from a Debian package (scripts/packages.txt).
find_package(PkgConfig REQUIRED)
find_package(Threads REQUIRED)
find_package(nlohmann_json 3 REQUIRED)
find_package(spdlog REQUIRED)
find_package(fmt REQUIRED)
find_package(OpenSSL REQUIRED)
find_package(ZLIB REQUIRED)
find_package(CURL REQUIRED)
find_package(SQLiteCpp REQUIRED)
find_package(ICU REQUIRED COMPONENTS uc i18n data)
find_package(Protobuf REQUIRED)
pkg_check_modules(PLIST REQUIRED IMPORTED_TARGET libplist-2.0)
pkg_check_modules(HTTPLIB REQUIRED IMPORTED_TARGET cpp-httplib)
pkg_check_modules(PANGOCAIRO REQUIRED IMPORTED_TARGET pangocairo pangoft2 fontconfig)
pkg_check_modules(CAIRO REQUIRED IMPORTED_TARGET cairo)
find_package(JPEG REQUIRED)
find_package(GIF REQUIRED)
find_package(PNG REQUIRED)
# QR codes: zxing reads them (the scanner), libqrencode draws them (tests).
pkg_check_modules(ZXING REQUIRED IMPORTED_TARGET zxing)
pkg_check_modules(QRENCODE REQUIRED IMPORTED_TARGET libqrencode)
# In-app web pages: the HTML and CSS layout (it parses with gumbo).
find_package(litehtml REQUIRED)
# Sticker pack archives.
pkg_check_modules(MINIZIP REQUIRED IMPORTED_TARGET minizip)
# Phone numbers written in any form compare as one number.
find_path(PHONENUMBER_INCLUDE_DIR phonenumbers/phonenumberutil.h REQUIRED)
find_library(PHONENUMBER_LIBRARY phonenumber REQUIRED)
add_library(parlix_phonenumber INTERFACE)
target_include_directories(parlix_phonenumber SYSTEM INTERFACE ${PHONENUMBER_INCLUDE_DIR})
target_link_libraries(parlix_phonenumber INTERFACE ${PHONENUMBER_LIBRARY})

# Standalone Asio is header-only.
add_library(parlix_asio INTERFACE)
target_compile_definitions(parlix_asio INTERFACE ASIO_STANDALONE ASIO_NO_DEPRECATED)
target_link_libraries(parlix_asio INTERFACE Threads::Threads)

if(PARLIX_TESTS)
  find_package(GTest REQUIRED)
endif()
