/*
 * Takes message data from a connection and stores it with LF line ends. recv_write reads lines
 * until one with a lone dot, while recv_bytes_write reads a size known beforehand; the variants
 * that take a file name wrap these two, sync the file and delete it on failure. A failed write
 * does not stop the reading, so the connection still ends up past the message, but a failed read
 * ends it at once. The progress callback is shared by all connections and is called from
 * recv_write alone.
 */
#include "mail/recv.h"

#include "base/defs.h"
#include "base/socket.h"
#include "base/utils.h"

#include <sys/time.h>
#include <unistd.h>

#include <algorithm>
#include <memory>
#include <cstring>

namespace {

RecvUIFunc recv_ui_func = nullptr;
gpointer recv_ui_func_data = nullptr;

// Writes n bytes unless an earlier write failed; a failure is reported once.
void put_bytes(FILE *fp, const char *p, size_t n, bool *write_failed, const char *call)
{
	if (*write_failed || n == 0)
		return;
	if (fwrite(p, 1, n, fp) < n) {
		perror(call);
		g_warning("Can't write to file.\n");
		*write_failed = true;
	}
}

long usec_since(const struct timeval &then)
{
	struct timeval now;
	gettimeofday(&now, nullptr);
	return (now.tv_sec - then.tv_sec) * 1000000L + (now.tv_usec - then.tv_usec);
}

// Flushes, syncs and closes; a failure of any step counts.
bool finish_file(FILE *fp, const char *filename)
{
	bool ok = true;
	if (fflush(fp) != 0 || fsync(fileno(fp)) != 0) {
		FILE_OP_ERROR(filename, "fflush");
		ok = false;
	}
	if (fclose(fp) == EOF) {
		FILE_OP_ERROR(filename, "fclose");
		ok = false;
	}
	return ok;
}

FILE *open_for_writing(const char *filename)
{
	FILE *fp = fopen(filename, "wbe");
	if (!fp) {
		FILE_OP_ERROR(filename, "fopen");
		return nullptr;
	}
	if (change_file_mode_rw(fp, filename) < 0)
		FILE_OP_ERROR(filename, "chmod");
	return fp;
}

}  // namespace

void recv_set_ui_func(RecvUIFunc func, gpointer data)
{
	recv_ui_func = func;
	recv_ui_func_data = data;
}

int recv_write(Sock *sock, FILE *fp)
{
	char buf[RECV_BUFSIZE];
	bool write_failed = (fp == nullptr);
	// Pieces of a long line are not lines: only a piece that starts a line
	// can end the response or carry a stuffed dot.
	bool at_line_start = true;
	// A piece ended in CR without LF; it is resolved by the next piece.
	bool pending_cr = false;
	int count = 0;
	int bytes = 0;
	struct timeval tv_prev;
	gettimeofday(&tv_prev, nullptr);

	for (;;) {
		int len = sock_gets(sock, buf, sizeof buf);
		if (len <= 0) {
			g_warning("error occurred while retrieving data.\n");
			return RECV_READ_ERROR;
		}
		// Taken from the raw piece: after a held CR, a piece of just LF leaves nothing to write
		// below but still ends the line.
		bool ends_line = buf[len - 1] == '\n';

		// ".\r\n" ends the response, while "..\r\n" goes on and is stored as a single dot.
		if (at_line_start && len > 1 && buf[0] == '.' && buf[1] == '\r') {
			if (recv_ui_func &&
			    !recv_ui_func(sock, count, bytes, recv_ui_func_data))
				return RECV_READ_ERROR;
			return write_failed ? RECV_WRITE_ERROR : RECV_OK;
		}

		count++;
		bytes += len;
		if (recv_ui_func && usec_since(tv_prev) > RECV_UI_INTERVAL_USEC) {
			// A callback that returns false cancels the transfer, which is reported as a read
			// error.
			if (!recv_ui_func(sock, count, bytes, recv_ui_func_data))
				return RECV_READ_ERROR;
			gettimeofday(&tv_prev, nullptr);
		}

		const char *p = buf;
		size_t n = len;
		if (pending_cr) {
			pending_cr = false;
			// "abc\r" followed by "\n" stores abc and one LF; before anything else the held CR is
			// written as it is.
			if (p[0] == '\n') {
				put_bytes(fp, "\n", 1, &write_failed, "fputs");
				p++;
				n--;
			} else {
				put_bytes(fp, "\r", 1, &write_failed, "fputs");
			}
		}
		if (at_line_start) {
			if (n >= 2 && p[0] == '.' && p[1] == '.') {
				p++;
				n--;
			}
			// Quoted "From " lines lose one ">" however deep.
			size_t q = 0;
			while (q < n && p[q] == '>')
				q++;
			// ">>From x" becomes ">From x", while ">text" is left alone.
			if (q > 0 && n - q >= 5 && strncmp(p + q, "From ", 5) == 0) {
				p++;
				n--;
			}
		}
		bool crlf = false;
		if (ends_line && n >= 2 && p[n - 2] == '\r') {
			n -= 2;
			crlf = true;
		} else if (!ends_line && n >= 1 && p[n - 1] == '\r') {
			n--;
			pending_cr = true;
		}
		put_bytes(fp, p, n, &write_failed, "fputs");
		if (crlf)
			put_bytes(fp, "\n", 1, &write_failed, "fputs");
		at_line_start = ends_line;
	}
}

int recv_write_to_file(Sock *sock, const char *filename)
{
	return_val_if_fail(filename != NULL, RECV_READ_ERROR);
	FILE *fp = open_for_writing(filename);
	if (!fp) {
		// Keep the connection in step.
		int rc = recv_write(sock, nullptr);
		// The data was read but not stored, so even a full read gives a write error.
		return rc == RECV_READ_ERROR ? RECV_READ_ERROR : RECV_WRITE_ERROR;
	}
	int rc = recv_write(sock, fp);
	// finish_file stands first so that the stream is closed whatever rc is.
	if (!finish_file(fp, filename) && rc == RECV_OK)
		rc = RECV_WRITE_ERROR;
	if (rc != RECV_OK)
		unlink(filename);
	return rc;
}

// Turns CRLF and also a lone CR into LF, unlike recv_write, which keeps a lone CR. The size counts
// the bytes received, not those stored. A null stream reads and discards.
int recv_bytes_write(Sock *sock, long size, FILE *fp)
{
	return_val_if_fail(size >= 0, RECV_READ_ERROR);
	std::unique_ptr<char[]> buf(new char[RECV_CHUNK_SIZE]);
	bool write_failed = (fp == nullptr);
	bool pending_cr = false;
	long left = size;

	while (left > 0) {
		int want = static_cast<int>(std::min<long>(left, RECV_CHUNK_SIZE));
		int got = sock_read(sock, buf.get(), want);
		if (got <= 0)
			return RECV_READ_ERROR;
		left -= got;

		const char *p = buf.get();
		const char *end = p + got;
		// The last chunk ended in CR: its LF is written now, and an LF at the start of this chunk
		// is dropped as the other half of the pair.
		if (pending_cr) {
			pending_cr = false;
			put_bytes(fp, "\n", 1, &write_failed, "fwrite");
			if (*p == '\n')
				p++;
		}
		// Marks the first byte not yet written, so text between line ends goes out in one call.
		const char *start = p;
		while (p < end) {
			if (*p != '\r') {
				p++;
				continue;
			}
			if (p + 1 == end) {
				put_bytes(fp, start, p - start, &write_failed, "fwrite");
				// A CR as the very last byte has nothing after it to pair with and is kept as it
				// is.
				if (left == 0)
					put_bytes(fp, "\r", 1, &write_failed, "fwrite");
				else
					pending_cr = true;
				start = p = end;
				break;
			}
			put_bytes(fp, start, p - start, &write_failed, "fwrite");
			put_bytes(fp, "\n", 1, &write_failed, "fwrite");
			p++;
			if (*p == '\n')
				p++;
			start = p;
		}
		put_bytes(fp, start, end - start, &write_failed, "fwrite");
	}
	return write_failed ? RECV_WRITE_ERROR : RECV_OK;
}

int recv_bytes_write_to_file(Sock *sock, long size, const char *filename)
{
	return_val_if_fail(filename != NULL, RECV_READ_ERROR);
	FILE *fp = open_for_writing(filename);
	if (!fp) {
		int rc = recv_bytes_write(sock, size, nullptr);
		return rc == RECV_READ_ERROR ? RECV_READ_ERROR : RECV_WRITE_ERROR;
	}
	int rc = recv_bytes_write(sock, size, fp);
	if (!finish_file(fp, filename) && rc == RECV_OK)
		rc = RECV_WRITE_ERROR;
	if (rc != RECV_OK)
		unlink(filename);
	return rc;
}
