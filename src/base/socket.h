#pragma once
// The one connection layer: descriptor-level helpers for plain and
// UNIX-domain sockets. Readers never consume bytes past a newline (peek, then
// read exactly the line), so several readers can take turns on a connection.

#include <glib.h>
#include <sys/types.h>

// UNIX-domain socket paths are copied into sun_path: at most this many bytes.
constexpr size_t UNIX_PATH_MAX_COPY = 107;

// One read; the system call's result as is.
ssize_t fd_read(int fd, char *buf, size_t len);
// Writes every byte, looping: len, or -1 as soon as a write gives 0 or less.
ssize_t fd_write(int fd, const char *buf, size_t len);
// One line of at most size - 1 bytes including its newline, NUL-terminated;
// a longer line comes back in pieces without a newline. -1 on error/EOF.
int fd_gets(int fd, char *buf, int size);
// One whole line of any length (newline kept), g_free'd by the caller; NULL
// when nothing could be read; at end of stream the pieces read so far.
char *fd_getline(int fd);
int fd_close(int fd);

// Connected UNIX-domain stream socket, or -1.
int fd_connect_unix(const char *path);
// Listening UNIX-domain socket (file mode 0600, backlog 1), or -1. The path
// must not exist.
int fd_open_unix(const char *path);
// The accepted connection, or -1.
int fd_accept(int sock);

// --- TCP connections, plain or over TLS ---------------------------------

typedef struct ssl_st SSL;

// One connected TCP socket, made by sock_connect and freed by sock_close.
struct Sock {
	int sock;
	char *hostname;  // owned; also the name the server certificate must match
	gushort port;
	SSL *ssl;        // NULL while the connection is plain
};

// Connects and reads give up after this long: a dead server must not
// freeze the program.
constexpr int SOCK_TIMEOUT_SECONDS = 60;

// A new connected Sock, or NULL (the failure is printed on standard error).
Sock *sock_connect(const char *hostname, gushort port);
int sock_read(Sock *sock, char *buf, int len);
int sock_write(Sock *sock, const char *buf, int len);
// Formats into 8192 bytes (longer output is cut) and writes it.
int sock_printf(Sock *sock, const char *format, ...) G_GNUC_PRINTF(2, 3);
// Writes the line and "\r\n".
int sock_puts(Sock *sock, const char *buf);
int sock_gets(Sock *sock, char *buf, int size);
char *sock_getline(Sock *sock);
int sock_close(Sock *sock);

typedef void (*SockInputFunc)(gpointer data, gint source, GIOCondition condition);
// A main-loop watch on the socket (G_IO_IN or G_IO_OUT; HUP and ERR are
// added so a dead peer wakes the handler). Returns the source id or -1.
// Data already decrypted and waiting in the TLS layer triggers at once.
gint sock_gdk_input_add(Sock *sock, GIOCondition condition, SockInputFunc function,
			gpointer data);
void sock_input_remove(gint tag);

// TLS. Method 0: TLS from the first byte; 1: after STARTTLS. Both use the
// system's trusted authorities and check the host name; there is no
// fallback to plain text.
enum SSLMethod { SSL_METHOD_SSLv23 = 0, SSL_METHOD_TLSv1 = 1 };
void ssl_init(void);
void ssl_done(void);
gboolean ssl_init_socket(Sock *sock);
gboolean ssl_init_socket_with_method(Sock *sock, int method);
void ssl_done_socket(Sock *sock);
ssize_t ssl_read(SSL *ssl, char *buf, int len);
ssize_t ssl_write(SSL *ssl, const char *buf, int len);
int ssl_gets(SSL *ssl, char *buf, int size);
char *ssl_getline(SSL *ssl);
