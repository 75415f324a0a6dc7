#pragma once
// The received-data writer: copies what a server sends after RETR, ARTICLE
// or LIST (a dot-terminated multi-line response), or a counted IMAP4
// literal, from a Sock into a file, with network line ends made local and a
// progress callback as data arrives.

#include <glib.h>

#include <cstdio>

struct Sock;

// Progress while a response arrives: lines and bytes so far (as received,
// line ends included). Returns FALSE to stop (the run was cancelled): the
// writer then returns RECV_READ_ERROR without reading further, and its
// caller closes the connection.
typedef gboolean (*RecvUIFunc)(Sock *sock, int count, int read_bytes, gpointer data);

// Results of the writers. Every failure is below 0.
enum RecvResult {
	RECV_OK = 0,
	RECV_READ_ERROR = -1,   // connection broken, timed out or cancelled; out of step
	RECV_WRITE_ERROR = -2   // the file could not be written; the response was read whole
};

// Line pieces are read through a buffer of this size (the line reader's).
constexpr int RECV_BUFSIZE = 8192;
// The callback runs at most this often (microseconds), plus once at the end.
constexpr long RECV_UI_INTERVAL_USEC = 50000;
// Counted data is copied through chunks of this size, whatever the size
// announced.
constexpr size_t RECV_CHUNK_SIZE = 65536;

// Sets the one progress callback; (NULL, NULL) removes it.
void recv_set_ui_func(RecvUIFunc func, gpointer data);

// Reads the response up to its terminating "." line: dot-unstuffed, CR LF
// made LF, one ">" taken off a quoted "From " line. A NULL fp reads and discards it
// (RECV_WRITE_ERROR). After a failed write the rest is still read.
int recv_write(Sock *sock, FILE *fp);
// Writes the response into path (created or truncated, mode 0600), flushed,
// synced and closed; a failure removes the file. When it cannot be opened
// the response is read and discarded. A NULL path is an argument error
// (RECV_READ_ERROR, nothing read).
int recv_write_to_file(Sock *sock, const char *filename);

// Reads exactly size bytes, writing them with CR LF and a lone CR made LF
// (a CR as the very last byte stays). Streams in fixed chunks; NULL fp
// discards. After a failed write the rest is still read.
int recv_bytes_write(Sock *sock, long size, FILE *fp);
// As recv_write_to_file around recv_bytes_write.
int recv_bytes_write_to_file(Sock *sock, long size, const char *filename);
