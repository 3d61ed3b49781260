# The public headers are commented with plain // lines, in the project's
# style; Doxygen reads those that precede a declaration as its documentation
# and a comment after a member on its line as that member's.
s|[[:space:]]*// NOLINT.*$||
s|^([[:space:]]*)//$|\1///|
s|^([[:space:]]*)// |\1/// |
s|^([^/]*[;,{][[:space:]]*)// (.*)$|\1///< \2|
# Specializations of templates of fmt and the standard library, which
# Doxygen does not read, are renamed out of those namespaces and excluded.
s/struct (fmt|std)::/struct \1_/
