# zezoreduz_guide_html(OUT): a rule that makes the user guide,
# docs/guide.md with its pictures, into the one HTML file OUT with
# scripts/guide-html (Python-Markdown, Debian's python3-markdown), made anew
# whenever the guide or a picture changes.
function(zezoreduz_guide_html out)
  file(GLOB pictures CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/docs/*.png)
  add_custom_command(
    OUTPUT ${out}
    COMMAND ${PROJECT_SOURCE_DIR}/scripts/guide-html ${PROJECT_SOURCE_DIR}/docs/guide.md ${out}
    DEPENDS ${PROJECT_SOURCE_DIR}/docs/guide.md ${PROJECT_SOURCE_DIR}/scripts/guide-html ${pictures}
    COMMENT "Making the user guide ${out}"
    VERBATIM)
endfunction()
