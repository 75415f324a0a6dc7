#pragma once
// The program's own XML files (folder list, address books and their index):
// a small pull parser for exactly the subset they use (one declaration, start,
// end and empty-element tags with quoted attributes, element text with the
// five named entities), a tree builder on top of it, and the escaping writer.
// Nothing else of XML is understood: no DTD, no external or custom entities,
// no character references (they stay as written). Text is UTF-8; bytes that
// are not valid UTF-8 (and NUL) read back as "_".

#include <glib.h>

#include <cstddef>
#include <cstdio>
#include <string>

#include "base/stringtable.h"

// Bytes asked of the stream per refill; the tail of a long tag is read on.
constexpr size_t XML_READ_CHUNK = 8191;
// GLib walks trees recursively: start tags nested deeper are refused so that
// no hostile file can exhaust the stack of a later tree walk.
constexpr int XML_MAX_DEPTH = 256;

struct XMLAttr {
	const char *name;  // interned in xml_string_table
	char *value;       // own copy (g_malloc), entities resolved
};

struct XMLTag {
	const char *name;   // interned in xml_string_table
	GList *attributes;  // of XMLAttr *, in document order
};

// The data of one node of a tree built by xml_parse_file.
struct XMLNode {
	XMLTag *tag;    // own copy
	char *element;  // own copy of the element text, or NULL
};

// Parser state of one open file.
struct XMLFile {
	FILE *stream;
	std::string input;         // read but not yet consumed
	size_t input_pos;          // next unread character of input
	char *declaration;         // text of the declaration tag after xml_get_dtd
	GList *open_tags;          // of XMLTag *, innermost first
	int depth;                 // number of open tags
	bool pending_empty_close;  // the next tag read closes an empty element
	size_t read_size;          // bytes per refill (XML_READ_CHUNK; tests lower it)
};

// The table holding every tag and attribute name of the run; made by the
// first xml_open_file and kept until exit.
extern StringTable *xml_string_table;

// Opens path for reading; NULL (no message) when it cannot be opened.
// Close with xml_close_file.
XMLFile *xml_open_file(const char *path);
// Closes the stream and frees every open tag and the record.
void xml_close_file(XMLFile *file);

// Reads the declaration; must be the first read. 0 when the first tag is an
// XML declaration (kept in file->declaration), else -1 with a warning; the
// tag is consumed either way.
int xml_get_dtd(XMLFile *file);

// Consumes the next start, end or empty-element tag and updates the tag
// stack. 0 on success; -1 with a warning at end of file, on an end tag that
// does not close the innermost tag, an empty tag, a syntax error in the
// attributes (the tag then stays open with the attributes read so far) or a
// start tag past XML_MAX_DEPTH.
int xml_parse_next_tag(XMLFile *file);

// The innermost open tag (owned by the parser until its end tag is read), or
// NULL; its attribute list, or NULL when no tag is open.
XMLTag *xml_get_current_tag(XMLFile *file);
GList *xml_get_current_tag_attr(XMLFile *file);
// True when a tag is open and the innermost one is called name.
bool xml_compare_tag(XMLFile *file, const char *name);

// The element text that follows the current position, trimmed and with
// entities resolved (g_malloc'd, caller frees), or NULL when a tag follows at
// once, the text is blank or the file ends first. The next tag stays unread.
char *xml_get_element(XMLFile *file);

// Copies (names interned once more, values copied); free with xml_free_tag /
// xml_free_attr. NULL gives NULL.
XMLTag *xml_copy_tag(const XMLTag *tag);
XMLAttr *xml_copy_attr(const XMLAttr *attr);
// Release the names to the string table and free the values and records.
// NULL does nothing.
void xml_free_tag(XMLTag *tag);
void xml_free_attr(XMLAttr *attr);

// Parses the whole file into a GLib tree whose node data are XMLNodes, the
// children in document order; only the first element of the file and its
// descendants are kept. NULL when the file cannot be opened or holds no
// element. Broken input gives what could be built, with warnings. The caller
// frees the tree with xml_free_tree.
GNode *xml_parse_file(const char *path);
// Frees one XMLNode; NULL does nothing.
void xml_free_node(XMLNode *node);
// Frees every node's data, then the tree.
void xml_free_tree(GNode *node);

// Writes text with the five characters " & ' < > escaped as entities. Bytes
// that are not valid UTF-8, and control characters XML cannot carry, are
// written as "_", so that the output is always well-formed. NULL text
// writes nothing. 0, or -1 for a NULL stream; write errors are the caller's
// to see through ferror.
int xml_file_put_escape_str(FILE *fp, const char *text);

// Resolves the five named entities of s in place (the reader's rules: other
// entities and character references stay as written).
void xml_unescape_str(std::string &s);
