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
# Declarations whose meaning is fixed by their form get one shared line
# rather than the same words over each: a defaulted comparison compares
# field by field, a defaulted move moves every member, and the aliases of a
# record template name its owning (Owned) and borrowing (Borrowed) form.
s|^([[:space:]]*bool operator==\(const [A-Za-z0-9_]+&\) const = default;)$|\1 ///< Equal when every field is equal.|
s|^([[:space:]]*([A-Za-z0-9_]+)\(\2&&\)( noexcept)? = default;)$|\1 ///< Takes over every member of the other.|
s|^([[:space:]]*[A-Za-z0-9_]+& operator=\([A-Za-z0-9_]+&&\)( noexcept)? = default;)$|\1 ///< Takes over every member of the other.|
s|^(using [A-Za-z0-9_]+ = ([A-Za-z0-9_]+)<Owned>;)$|\1 ///< \2 that owns what it holds (see Owned).|
s|^(using [A-Za-z0-9_]+ = ([A-Za-z0-9_]+)<Borrowed>;)$|\1 ///< \2 that borrows what it holds (see Borrowed).|
