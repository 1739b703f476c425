# Install rules and the Debian package: the window program and findedges in
# bin, the icon in the hicolor theme, the menu entry, the AppStream metainfo
# and the man pages, all where a desktop looks for them, and the package's
# changelog and copyright where Debian keeps them. CPack turns the same rules
# into a .deb whose library dependencies dpkg-shlibdeps finds.
#
# Included at the end of the root CMakeLists.txt, so every target exists by
# now; the GIMP plug-in, built only where libgimp is, is installed only then.

include(GNUInstallDirs)

set(VFE_APP_ID "example.velmora.findedges" CACHE STRING
  "Desktop entry, AppStream and icon name (reverse domain name of the maker's site)")
set(VFE_SCREENSHOT_ADDRESS "${VFE_SITE_ADDRESS}screenshots/" CACHE STRING
  "Web folder that serves docs/screenshot.png and docs/screenshot-edges.png for software centres")
set(VFE_PACKAGE_MAINTAINER "Velmora <packages@velmora.example>" CACHE STRING
  "Maintainer field of the Debian package")

set(vfe_packaging_out ${PROJECT_BINARY_DIR}/packaging)

set(vfe_programs velmora-find-edges findedges)

# Qt's project setup gives installed programs a run path of $ORIGIN/../lib
# for a private library folder; we ship no libraries, and in /usr/bin that
# path would only point into the system's /usr/lib.
set_target_properties(${vfe_programs} PROPERTIES INSTALL_RPATH "")
install(TARGETS ${vfe_programs} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
# A stripped install (CPack's) also drops the .comment section, as Debian's
# own packages do: strip keeps it, and all it holds is the compiler's name.
install(CODE "
  if(CMAKE_INSTALL_DO_STRIP)
    foreach(program IN ITEMS ${vfe_programs})
      execute_process(COMMAND \"${CMAKE_OBJCOPY}\" --remove-section=.comment
        \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}/\${program}\"
        COMMAND_ERROR_IS_FATAL ANY)
    endforeach()
  endif()")

# Every size is drawn from the same artwork by tools/make_icon; the theme
# wants them all under the desktop id's name.
set(vfe_icon_sizes 16 32 48 64 128 256)
foreach(size IN LISTS vfe_icon_sizes)
  install(FILES ${PROJECT_SOURCE_DIR}/resources/icon/velmora-${size}.png
    DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps
    RENAME ${VFE_APP_ID}.png)
endforeach()

configure_file(${PROJECT_SOURCE_DIR}/packaging/velmora-find-edges.desktop.in
  ${vfe_packaging_out}/${VFE_APP_ID}.desktop @ONLY)
configure_file(${PROJECT_SOURCE_DIR}/packaging/velmora-find-edges.metainfo.xml.in
  ${vfe_packaging_out}/${VFE_APP_ID}.metainfo.xml @ONLY)
install(FILES ${vfe_packaging_out}/${VFE_APP_ID}.desktop
  DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES ${vfe_packaging_out}/${VFE_APP_ID}.metainfo.xml
  DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)

# Debian ships man pages and changelogs compressed; -n keeps the archive
# free of the build time so that two builds give the same bytes.
find_program(VFE_GZIP gzip REQUIRED)
set(vfe_compressed "")
function(vfe_compress source name destination)
  set(out ${vfe_packaging_out}/${name}.gz)
  add_custom_command(OUTPUT ${out}
    COMMAND ${VFE_GZIP} -9 -n -c ${source} > ${out}
    DEPENDS ${source}
    COMMENT "Compressing ${name}" VERBATIM)
  install(FILES ${out} DESTINATION ${destination})
  set(vfe_compressed ${vfe_compressed} ${out} PARENT_SCOPE)
endfunction()

# bash loads a command's completion on first use from this folder.
install(FILES ${PROJECT_SOURCE_DIR}/cli/findedges.bash-completion
  DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions RENAME findedges)

vfe_compress(${PROJECT_SOURCE_DIR}/packaging/velmora-find-edges.1 velmora-find-edges.1
  ${CMAKE_INSTALL_MANDIR}/man1)
vfe_compress(${PROJECT_SOURCE_DIR}/packaging/findedges.1 findedges.1 ${CMAKE_INSTALL_MANDIR}/man1)

# The package's own documentation, where Debian keeps it: the changelog of
# its versions and the terms it comes under, in the machine-readable
# copyright format. The package's revision, the part of its version after
# the project's, is the one of the changelog's newest entry; add an entry
# there for every package that differs from the last one.
set(vfe_changelog ${PROJECT_SOURCE_DIR}/packaging/changelog.Debian)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${vfe_changelog})
file(STRINGS ${vfe_changelog} vfe_newest_entry LIMIT_COUNT 1)
if(NOT vfe_newest_entry MATCHES "^velmora-find-edges \\([^)]*-([^)-]+)\\) ")
  message(FATAL_ERROR "${vfe_changelog} does not start with a version of velmora-find-edges with a revision: ${vfe_newest_entry}")
endif()
set(vfe_debian_revision ${CMAKE_MATCH_1})
set(vfe_docdir ${CMAKE_INSTALL_DATADIR}/doc/velmora-find-edges)
vfe_compress(${vfe_changelog} changelog.Debian ${vfe_docdir})
add_custom_target(vfe_compressed_files ALL DEPENDS ${vfe_compressed})

# The terms are those the terms window shows, up to its system
# requirements. The format wants every line of the text indented by a blank
# and an empty line written as a lone full stop.
set(vfe_terms_file ${PROJECT_SOURCE_DIR}/resources/texts/terms.txt)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${vfe_terms_file})
file(READ ${vfe_terms_file} vfe_terms)
string(FIND "${vfe_terms}" "\nMINIMUM SYSTEM REQUIREMENTS" vfe_terms_end)
string(SUBSTRING "${vfe_terms}" 0 ${vfe_terms_end} vfe_terms)
string(STRIP "${vfe_terms}" vfe_terms)
string(REPLACE "\n\n" "\n.\n" vfe_terms "${vfe_terms}")
string(REPLACE "\n" "\n " vfe_terms " ${vfe_terms}")
configure_file(${PROJECT_SOURCE_DIR}/packaging/copyright.in ${vfe_packaging_out}/copyright @ONLY)
install(FILES ${vfe_packaging_out}/copyright DESTINATION ${vfe_docdir})
# Tags of lintian's that are wrong for this package, each with the reason.
install(FILES ${PROJECT_SOURCE_DIR}/packaging/lintian-overrides
  DESTINATION ${CMAKE_INSTALL_DATADIR}/lintian/overrides RENAME velmora-find-edges)

# What the install tests expect, read by their scripts at test time (the
# tests are configured before this file runs).
list(JOIN vfe_icon_sizes " " vfe_icon_size_words)
file(CONFIGURE OUTPUT ${vfe_packaging_out}/install-names.sh CONTENT
  "# Written by cmake/Install.cmake for tests/install.
app_id='${VFE_APP_ID}'
project_version='${PROJECT_VERSION}'
icon_sizes='${vfe_icon_size_words}'
bindir='${CMAKE_INSTALL_BINDIR}'
datadir='${CMAKE_INSTALL_DATADIR}'
mandir='${CMAKE_INSTALL_MANDIR}'
")

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME velmora-find-edges)
set(CPACK_PACKAGE_VENDOR Velmora)
set(CPACK_PACKAGE_CONTACT "${VFE_PACKAGE_MAINTAINER}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "outlines of the colour regions of a picture")
# Debian shows the long description as given: lines kept under 80 columns.
set(CPACK_PACKAGE_DESCRIPTION [[
A picture tool for painters and designers. Open a photograph or a drawing
(JPEG or Windows bitmap), set a colour depth and find its edges: pixels on a
colour boundary keep their colour, all others turn white, and what remains
is the outline of the picture's colour regions, ready to trace or paint
from. The result is saved as a 24-bit bitmap or a JPEG file.
The findedges command does the same to picture files from a shell,
reading and writing BMP, JPEG, PNG, TIFF and WebP.]])
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_RELEASE ${vfe_debian_revision})
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${VFE_PACKAGE_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_SECTION graphics)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "${VFE_SITE_ADDRESS}")
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# CPack (CMake 3.25, Debian 12's) has no switch for the postinst and postrm
# it writes to run ldconfig once a shared object lies in /usr/lib or a folder
# right below it, on the linker's path or not. The package installs no shared
# object, so it has no maintainer scripts; install.lintian fails if they
# come back.
# The layouts' "MS Sans Serif" is shown in its metric twin when it is there;
# fontconfig finds no library link to it, so name it here. The site links
# hand the address to xdg-open, which finds the desktop's browser.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "fonts-liberation2, xdg-utils")
# The main package holds everything but the GIMP plug-in, which has a
# package of its own (below).
set(CPACK_INSTALL_CMAKE_PROJECTS "${PROJECT_BINARY_DIR};${PROJECT_NAME};Unspecified;/")
include(CPack)

# gimp-velmora-find-edges: the GIMP plug-in, in the folder GIMP 2.10 scans
# (NAME/NAME below its plug-in folder), with its own copy of the package
# documentation Debian asks of every package. A CPack configuration of its
# own beside the main one: scripts/package runs both. Its Source field names
# the main package, whose changelog it carries.
if(TARGET velmora-find-edges-gimp)
  set(vfe_gimp_package gimp-velmora-find-edges)
  set(vfe_gimp_docdir ${CMAKE_INSTALL_DATADIR}/doc/${vfe_gimp_package})
  set_target_properties(velmora-find-edges-gimp PROPERTIES INSTALL_RPATH "")
  install(TARGETS velmora-find-edges-gimp
    RUNTIME DESTINATION ${VFE_GIMP_PLUGIN_DIR}/velmora-find-edges-gimp COMPONENT gimp)
  install(CODE "
    if(CMAKE_INSTALL_DO_STRIP)
      execute_process(COMMAND \"${CMAKE_OBJCOPY}\" --remove-section=.comment
        \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${VFE_GIMP_PLUGIN_DIR}/velmora-find-edges-gimp/velmora-find-edges-gimp\"
        COMMAND_ERROR_IS_FATAL ANY)
    endif()" COMPONENT gimp)
  install(FILES ${vfe_packaging_out}/copyright DESTINATION ${vfe_gimp_docdir} COMPONENT gimp)
  install(FILES ${vfe_packaging_out}/changelog.Debian.gz DESTINATION ${vfe_gimp_docdir}
    COMPONENT gimp)

  # The main configuration with the plug-in's own name, files and fields.
  file(CONFIGURE OUTPUT ${PROJECT_BINARY_DIR}/CPackGimpConfig.cmake @ONLY CONTENT [[
include("@PROJECT_BINARY_DIR@/CPackConfig.cmake")
set(CPACK_INSTALL_CMAKE_PROJECTS "@PROJECT_BINARY_DIR@;@PROJECT_NAME@;gimp;/")
set(CPACK_PACKAGE_NAME @vfe_gimp_package@)
set(CPACK_DEBIAN_PACKAGE_NAME @vfe_gimp_package@)
set(CPACK_DEBIAN_PACKAGE_SOURCE velmora-find-edges)
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "GIMP filter outlining the colour regions of a layer")
set(CPACK_PACKAGE_DESCRIPTION "Velmora FIND EDGES as a GIMP filter, under Filters > Edge-Detect:
pixels on a colour boundary keep their colour, all others turn white or
transparent, and what remains is the outline of the layer's colour regions,
ready to trace or paint from. The dialog's preview shows the exact result
for the whole layer. The filter is the procedure plug-in-velmora-find-edges,
for Script-Fu, Python-Fu and GIMP's batch mode.")
set(CPACK_DEBIAN_PACKAGE_DEPENDS "gimp (>= 2.10)")
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "")
]])
endif()
