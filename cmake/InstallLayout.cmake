# Libraries install where Debian keeps them, under the architecture's own folder
# (lib/x86_64-linux-gnu): the credential store's private module then lies outside the folders
# ldconfig searches, and the package needs no ldconfig call. GNUInstallDirs itself chooses that
# folder only for the prefix /usr; its plain default "lib" is replaced, any other choice kept.
if(CMAKE_LIBRARY_ARCHITECTURE AND
   (NOT DEFINED CACHE{CMAKE_INSTALL_LIBDIR} OR "$CACHE{CMAKE_INSTALL_LIBDIR}" STREQUAL "lib"))
  set(CMAKE_INSTALL_LIBDIR "lib/${CMAKE_LIBRARY_ARCHITECTURE}"
      CACHE PATH "Object code libraries (LIBDIR)" FORCE)
endif()
