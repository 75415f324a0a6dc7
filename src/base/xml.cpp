/*
 * Reads XML tag by tag from a stream and can build a GNode tree from it. Bytes collect in
 * file->input, and the part already used is dropped after each tag or text. The open tags form a
 * stack with the current one at the head, and depth equals its length. xml_parse_file opens the
 * file, reads the declaration, has build_tree copy tags and text into nodes, and closes the file.
 * Tag and attribute names live in one shared string table, which must exist before a tag or
 * attribute is made.
 */
#include "base/xml.h"

#include "base/defs.h"

#include <cstring>
#include <vector>

// Created on first use by ensure_string_table. Names taken from it go back through
// string_table_free_string, not g_free.
StringTable *xml_string_table = nullptr;

namespace {

bool is_blank(char c)
{
	return g_ascii_isspace(c);
}

void trim(std::string &s)
{
	size_t b = 0, e = s.size();
	while (b < e && is_blank(s[b]))
		b++;
	while (e > b && is_blank(s[e - 1]))
		e--;
	s = s.substr(b, e - b);
}

// Length of the valid UTF-8 sequence at p (at most n bytes), 0 if invalid.
size_t utf8_seq_len(const unsigned char *p, size_t n)
{
	unsigned char c = p[0];
	size_t len;
	unsigned int cp;
	if (c < 0x80)
		return c ? 1 : 0;
	// C0 and C1 could only start overlong forms of ASCII, and leads above F4 would exceed
	// U+10FFFF, so they end in the last branch.
	if (c >= 0xC2 && c <= 0xDF) {
		len = 2;
		cp = c & 0x1F;
	} else if (c >= 0xE0 && c <= 0xEF) {
		len = 3;
		cp = c & 0x0F;
	} else if (c >= 0xF0 && c <= 0xF4) {
		len = 4;
		cp = c & 0x07;
	} else {
		return 0;
	}
	if (n < len)
		return 0;
	for (size_t i = 1; i < len; i++) {
		if ((p[i] & 0xC0) != 0x80)
			return 0;
		cp = (cp << 6) | (p[i] & 0x3F);
	}
	// Rejects overlong forms, surrogates and values beyond Unicode: E0 9F BF decodes to 0x7FF,
	// which fits in two bytes. Two-byte forms need no test here, as their lead starts at C2.
	if ((len == 3 && cp < 0x800) || (len == 4 && (cp < 0x10000 || cp > 0x10FFFF)) ||
	    (cp >= 0xD800 && cp <= 0xDFFF))
		return 0;
	return len;
}

// Replaces every byte that does not belong to a valid UTF-8 sequence (and
// NUL) by "_".
void make_valid_utf8(std::string &s)
{
	auto *p = reinterpret_cast<unsigned char *>(s.data());
	size_t n = s.size();
	for (size_t i = 0; i < n;) {
		size_t len = utf8_seq_len(p + i, n - i);
		if (len == 0) {
			// Only this byte is replaced and the next one is examined anew, so C3 followed by "A"
			// becomes "_A" and the length stays the same.
			p[i] = '_';
			len = 1;
		}
		i += len;
	}
}

char *dup_valid(std::string s)
{
	make_valid_utf8(s);
	// No NUL is left at this point, so the copy has the full length. The caller frees it with
	// g_free.
	return g_strndup(s.data(), s.size());
}

// Appends up to read_size bytes of the stream to input; false at end of file.
bool read_more(XMLFile *file)
{
	if (!file->stream)
		return false;
	// A read_size of 0 selects the default chunk, and larger values are cut to the buffer.
	size_t want = file->read_size ? file->read_size : XML_READ_CHUNK;
	char buf[XML_READ_CHUNK];
	if (want > sizeof buf)
		want = sizeof buf;
	size_t n = fread(buf, 1, want, file->stream);
	if (n == 0)
		return false;
	file->input.append(buf, n);
	return true;
}

// Drops the consumed head of input.
void compact(XMLFile *file)
{
	// Keeps input from growing with the whole file. Positions found earlier are no longer valid
	// afterwards.
	file->input.erase(0, file->input_pos);
	file->input_pos = 0;
}

// Position of c at or after from, reading on as needed; npos at end of file.
size_t find_char(XMLFile *file, char c, size_t from)
{
	for (;;) {
		size_t pos = file->input.find(c, from);
		if (pos != std::string::npos)
			return pos;
		// Continues behind the bytes already searched; this has to be set before read_more appends
		// new ones.
		from = file->input.size();
		if (!read_more(file))
			return std::string::npos;
	}
}

// The trimmed text of the next tag, consuming it; false at end of file.
bool next_tag_text(XMLFile *file, std::string &text)
{
	// Text in front of the tag is skipped. If the file ends before the tag is complete, nothing is
	// consumed.
	size_t lt = find_char(file, '<', file->input_pos);
	if (lt == std::string::npos)
		return false;
	size_t gt = find_char(file, '>', lt + 1);
	if (gt == std::string::npos)
		return false;
	text.assign(file->input, lt + 1, gt - lt - 1);
	trim(text);
	file->input_pos = gt + 1;
	compact(file);
	return true;
}

XMLTag *xml_tag_new(const char *name)
{
	auto *tag = g_new0(XMLTag, 1);
	tag->name = string_table_insert_string(xml_string_table, name);
	return tag;
}

XMLAttr *xml_attr_new(const char *name, const char *value)
{
	auto *attr = g_new0(XMLAttr, 1);
	attr->name = string_table_insert_string(xml_string_table, name);
	attr->value = g_strdup(value);
	return attr;
}

void pop_tag(XMLFile *file)
{
	if (!file->open_tags)
		return;
	// The tag is freed here, so a pointer from xml_get_current_tag or its attribute list must not
	// be used after the tag closes.
	auto *tag = static_cast<XMLTag *>(file->open_tags->data);
	file->open_tags = g_list_delete_link(file->open_tags, file->open_tags);
	xml_free_tag(tag);
	file->depth--;
}

bool find_ci(const std::string &s, const char *what, size_t from, size_t &at)
{
	size_t wl = strlen(what);
	for (size_t i = from; i + wl <= s.size(); i++) {
		if (g_ascii_strncasecmp(s.c_str() + i, what, wl) == 0) {
			at = i;
			return true;
		}
	}
	return false;
}

void ensure_string_table()
{
	if (!xml_string_table)
		xml_string_table = string_table_new();
}

}  // namespace

void xml_unescape_str(std::string &s)
{
	static const struct {
		const char *name;
		size_t len;
		char c;
	} entities[] = {
		{"&lt;", 4, '<'}, {"&gt;", 4, '>'}, {"&amp;", 5, '&'}, {"&apos;", 6, '\''}, {"&quot;", 6, '"'},
	};

	if (s.find('&') == std::string::npos)
		return;
	// One pass into a new string: going on after a replaced character is
	// going on after its ";" in the original.
	std::string out;
	out.reserve(s.size());
	size_t pos = 0;
	size_t semi = 0;
	for (;;) {
		size_t amp = s.find('&', pos);
		if (amp == std::string::npos) {
			out.append(s, pos, std::string::npos);
			break;
		}
		out.append(s, pos, amp - pos);
		if (semi <= amp)
			semi = s.find(';', amp + 1);
		if (semi == std::string::npos) {
			// No later "&" has a ";" either.
			g_warning("Unescaped `&' appeared\n");
			out.append(s, amp, std::string::npos);
			break;
		}
		size_t len = semi - amp + 1;
		bool replaced = false;
		for (const auto &e : entities) {
			if (len == e.len && s.compare(amp, len, e.name) == 0) {
				out += e.c;
				replaced = true;
				break;
			}
		}
		// An unknown reference such as "&nbsp;" is copied unchanged. As replaced text is not
		// scanned again, "&amp;lt;" becomes "&lt;" and not "<".
		if (!replaced)
			out.append(s, amp, len);
		pos = semi + 1;
	}
	s.swap(out);
}

XMLFile *xml_open_file(const char *path)
{
	return_val_if_fail(path != NULL, nullptr);

	ensure_string_table();
	FILE *fp = fopen(path, "rb");
	if (!fp)
		return nullptr;
	// Made with new because it holds a std::string; xml_close_file must release it with delete.
	auto *file = new XMLFile();
	file->stream = fp;
	file->input_pos = 0;
	file->declaration = nullptr;
	file->open_tags = nullptr;
	file->depth = 0;
	file->pending_empty_close = false;
	file->read_size = XML_READ_CHUNK;
	return file;
}

void xml_close_file(XMLFile *file)
{
	return_if_fail(file != NULL);

	if (file->stream)
		fclose(file->stream);
	g_free(file->declaration);
	// Frees the tags still open when reading stopped early.
	while (file->open_tags)
		pop_tag(file);
	delete file;
}

int xml_get_dtd(XMLFile *file)
{
	return_val_if_fail(file != NULL, -1);

	std::string text;
	if (!next_tag_text(file, text))
		return -1;

	size_t a, b;
	// The words must come in this order; 3 and 7 are the lengths of "xml" and "version", so each
	// search starts behind the previous hit.
	if (!text.empty() && text[0] == '?' && find_ci(text, "xml", 1, a) &&
	    find_ci(text, "version", a + 3, b) && text.find('?', b + 7) != std::string::npos) {
		g_free(file->declaration);
		file->declaration = g_strdup(text.c_str());
		return 0;
	}
	g_warning("Can't get xml dtd\n");
	return -1;
}

int xml_parse_next_tag(XMLFile *file)
{
	return_val_if_fail(file != NULL, -1);

	// An empty element takes two calls: "<a/>" first opens the tag, and this call closes it
	// without reading input. Callers thus see the same steps as for "<a></a>".
	if (file->pending_empty_close) {
		file->pending_empty_close = false;
		pop_tag(file);
		return 0;
	}

	std::string text;
	if (!next_tag_text(file, text)) {
		g_warning("xml_parse_next_tag(): Can't parse next tag\n");
		return -1;
	}

	if (!text.empty() && text[0] == '/') {
		XMLTag *cur = xml_get_current_tag(file);
		// On a mismatch the closing tag is already consumed, but the open tags and the depth stay
		// as they were.
		if (!cur || text.compare(1, std::string::npos, cur->name) != 0) {
			std::string shown = text;
			make_valid_utf8(shown);
			g_warning("xml_parse_next_tag(): Tag name mismatch: %s\n", shown.c_str());
			return -1;
		}
		pop_tag(file);
		return 0;
	}

	bool empty_element = false;
	if (!text.empty() && text.back() == '/') {
		text.pop_back();
		while (!text.empty() && is_blank(text.back()))
			text.pop_back();
		empty_element = true;
	}
	if (text.empty()) {
		g_warning("xml_parse_next_tag(): Tag name is empty\n");
		return -1;
	}
	if (file->depth >= XML_MAX_DEPTH) {
		g_warning("xml_parse_next_tag(): Tags nested too deeply\n");
		return -1;
	}
	// Set only after the checks above, so a refused tag leaves no pending close that would pop its
	// parent.
	file->pending_empty_close = empty_element;

	size_t p = 0;
	while (p < text.size() && !is_blank(text[p]))
		p++;
	std::string name = text.substr(0, p);
	make_valid_utf8(name);
	XMLTag *tag = xml_tag_new(name.c_str());
	// The tag is pushed before its attributes are read. After a syntax error it stays open with
	// the attributes found so far, and its closing tag still matches.
	file->open_tags = g_list_prepend(file->open_tags, tag);
	file->depth++;

	GList *attrs = nullptr;  // built reversed, put in order at the end

	for (;;) {
		while (p < text.size() && is_blank(text[p]))
			p++;
		if (p >= text.size())
			break;
		size_t eq = text.find('=', p);
		if (eq == std::string::npos)
			goto syntax_error;
		{
			size_t ne = eq;
			while (ne > p && is_blank(text[ne - 1]))
				ne--;
			std::string attr_name = text.substr(p, ne - p);
			p = eq + 1;
			while (p < text.size() && is_blank(text[p]))
				p++;
			if (p >= text.size() || (text[p] != '"' && text[p] != '\''))
				goto syntax_error;
			// The value ends at the same kind of quote that opened it, so an apostrophe may stand
			// inside double quotes.
			size_t close = text.find(text[p], p + 1);
			if (close == std::string::npos)
				goto syntax_error;
			std::string value = text.substr(p + 1, close - p - 1);
			xml_unescape_str(value);
			// Must happen before c_str is used, since a NUL in the data would cut the string
			// there.
			make_valid_utf8(attr_name);
			make_valid_utf8(value);
			attrs = g_list_prepend(attrs, xml_attr_new(attr_name.c_str(), value.c_str()));
			p = close + 1;
		}
	}
	tag->attributes = g_list_reverse(attrs);
	return 0;

syntax_error:
	tag->attributes = g_list_reverse(attrs);
	g_warning("xml_parse_next_tag(): Syntax error in tag\n");
	return -1;
}

XMLTag *xml_get_current_tag(XMLFile *file)
{
	return_val_if_fail(file != NULL, nullptr);
	return file->open_tags ? static_cast<XMLTag *>(file->open_tags->data) : nullptr;
}

// The list belongs to the open tag; callers must neither free it nor keep it after the tag closes.
GList *xml_get_current_tag_attr(XMLFile *file)
{
	XMLTag *tag = xml_get_current_tag(file);
	return tag ? tag->attributes : nullptr;
}

bool xml_compare_tag(XMLFile *file, const char *name)
{
	XMLTag *tag = xml_get_current_tag(file);
	return tag && name && strcmp(tag->name, name) == 0;
}

char *xml_get_element(XMLFile *file)
{
	return_val_if_fail(file != NULL, nullptr);

	size_t lt = find_char(file, '<', file->input_pos);
	// Null also when the next tag follows at once or no further "<" exists; nothing is consumed
	// then.
	if (lt == std::string::npos || lt == file->input_pos)
		return nullptr;
	std::string text = file->input.substr(file->input_pos, lt - file->input_pos);
	// Stops at the "<" so that the next tag can still be read. Blank text is consumed too, but
	// yields null.
	file->input_pos = lt;
	compact(file);
	trim(text);
	xml_unescape_str(text);
	if (text.empty())
		return nullptr;
	return dup_valid(std::move(text));
}

XMLTag *xml_copy_tag(const XMLTag *tag)
{
	if (!tag)
		return nullptr;
	ensure_string_table();
	XMLTag *copy = xml_tag_new(tag->name);
	for (GList *cur = tag->attributes; cur; cur = cur->next)
		copy->attributes = g_list_prepend(copy->attributes,
						  xml_copy_attr(static_cast<XMLAttr *>(cur->data)));
	// Prepending and reversing once keeps the order without walking the list for each attribute.
	copy->attributes = g_list_reverse(copy->attributes);
	return copy;
}

XMLAttr *xml_copy_attr(const XMLAttr *attr)
{
	if (!attr)
		return nullptr;
	ensure_string_table();
	return xml_attr_new(attr->name, attr->value);
}

void xml_free_attr(XMLAttr *attr)
{
	if (!attr)
		return;
	string_table_free_string(xml_string_table, attr->name);
	g_free(attr->value);
	g_free(attr);
}

void xml_free_tag(XMLTag *tag)
{
	if (!tag)
		return;
	string_table_free_string(xml_string_table, tag->name);
	for (GList *cur = tag->attributes; cur; cur = cur->next)
		xml_free_attr(static_cast<XMLAttr *>(cur->data));
	g_list_free(tag->attributes);
	g_free(tag);
}

void xml_free_node(XMLNode *node)
{
	if (!node)
		return;
	xml_free_tag(node->tag);
	g_free(node->element);
	g_free(node);
}

namespace {

gboolean free_node_func(GNode *node, gpointer)
{
	xml_free_node(static_cast<XMLNode *>(node->data));
	node->data = nullptr;
	// FALSE lets the traversal go on to the remaining nodes.
	return FALSE;
}

// Builds the tree under holder. Each frame is one level of the recursive
// reading: tags are read while the depth stays above the level; a failed
// read ends that level only, and the levels above read on. Kept iterative so
// that nesting never costs stack.
void build_tree(XMLFile *file, GNode *holder)
{
	// level is the depth while parent is the innermost open element; a tag that opens at a greater
	// depth becomes its child.
	struct Frame {
		GNode *parent;
		int level;
	};
	std::vector<Frame> stack;
	stack.push_back({holder, file->depth});

	auto end_level = [&]() {
		stack.pop_back();
		// After a level returns, its parent stops once the whole
		// document element has been closed.
		if (file->depth == 0)
			stack.clear();
	};

	while (!stack.empty()) {
		Frame f = stack.back();
		if (xml_parse_next_tag(file) != 0) {
			end_level();
			continue;
		}
		// The element of this frame was closed. For "<a><b/></a>" the depths run 1, 2, 1, 0: two
		// frames are pushed, and the 1 and the 0 end them in turn.
		if (file->depth < f.level) {
			end_level();
			continue;
		}
		// Reached after a failed read ended a deeper level whose tag was still open: closing that
		// tag now only brings the depth back to this level.
		if (file->depth == f.level) {
			g_warning("xml_build_tree(): Parse error\n");
			end_level();
			continue;
		}
		XMLTag *tag = xml_get_current_tag(file);
		if (!tag) {
			end_level();
			continue;
		}
		auto *xmlnode = g_new0(XMLNode, 1);
		// Copied because the parser frees its own tag when it closes.
		xmlnode->tag = xml_copy_tag(tag);
		// Called only right after the opening tag, so the node keeps the text before its first
		// child; later text is skipped.
		xmlnode->element = xml_get_element(file);
		GNode *node = g_node_append_data(f.parent, xmlnode);
		stack.push_back({node, file->depth});
	}
}

}  // namespace

GNode *xml_parse_file(const char *path)
{
	XMLFile *file = path ? xml_open_file(path) : nullptr;
	return_val_if_fail(file != NULL, nullptr);

	// The result is ignored, so a failure here does not stop the parsing.
	xml_get_dtd(file);

	// A node without data, so that top elements are attached like nested ones. It is removed again
	// below, and without any element the result is null.
	GNode *holder = g_node_new(nullptr);
	build_tree(file, holder);
	xml_close_file(file);

	// Only the first element counts; anything read after a broken one at
	// the top is dropped.
	GNode *root = holder->children;
	if (root) {
		g_node_unlink(root);
		while (holder->children) {
			GNode *extra = holder->children;
			g_node_unlink(extra);
			xml_free_tree(extra);
		}
	}
	g_node_destroy(holder);
	return root;
}

void xml_free_tree(GNode *node)
{
	return_if_fail(node != NULL);
	// g_node_destroy frees the nodes but not their data, so the data must be released first.
	g_node_traverse(node, G_PRE_ORDER, G_TRAVERSE_ALL, -1, free_node_func, nullptr);
	g_node_destroy(node);
}

int xml_file_put_escape_str(FILE *fp, const char *text)
{
	return_val_if_fail(fp != NULL, -1);
	if (!text)
		return 0;

	auto *p = reinterpret_cast<const unsigned char *>(text);
	size_t n = strlen(text);
	for (size_t i = 0; i < n;) {
		unsigned char c = p[i];
		// Invalid bytes become "_" and longer sequences are written as they are, so only single
		// ASCII characters reach the switch.
		size_t len = utf8_seq_len(p + i, n - i);
		if (len == 0) {
			fputc('_', fp);
			i++;
			continue;
		}
		if (len > 1) {
			fwrite(p + i, 1, len, fp);
			i += len;
			continue;
		}
		// The five characters written as entities are those xml_unescape_str turns back: "a<b" is
		// written as "a&lt;b".
		switch (c) {
		case '"': fputs("&quot;", fp); break;
		case '&': fputs("&amp;", fp); break;
		case '\'': fputs("&apos;", fp); break;
		case '<': fputs("&lt;", fp); break;
		case '>': fputs("&gt;", fp); break;
		default:
			// XML 1.0 cannot carry other control characters at all.
			if (c < 0x20 && c != '\t' && c != '\n' && c != '\r')
				fputc('_', fp);
			else
				fputc(c, fp);
		}
		i++;
	}
	return 0;
}
