/*
 * Carries line-based traffic over UNIX-domain sockets and TCP connections, plain or TLS. A TCP
 * connection starts with sock_connect, may be switched to TLS by ssl_init_socket, and ends with
 * sock_close; in between, the sock_ functions choose the TLS or the descriptor path by whether ssl
 * is set. Both paths share one line reader that peeks before it reads. ssl_init must run before a
 * TLS handshake because it creates the two shared contexts, and ssl_done releases them.
 */
#include "base/socket.h"

#include "base/defs.h"
#include "base/intl.h"
#include "base/log.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>
#include <poll.h>
#include <cstdarg>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

// Fills a UNIX-domain address; the path is cut to fit sun_path.
void fill_unix_addr(struct sockaddr_un *addr, const char *path)
{
	memset(addr, 0, sizeof *addr);
	addr->sun_family = AF_UNIX;
	size_t n = strlen(path);
	if (n > UNIX_PATH_MAX_COPY)
		n = UNIX_PATH_MAX_COPY;
	memcpy(addr->sun_path, path, n);
	addr->sun_path[n] = '\0';
}

// peek looks at up to room bytes without consuming them, and rd then takes just the bytes through
// the newline, or all that were seen if there is none. A line arriving in parts takes several
// rounds. With size 5 and "abcdef\n" waiting, the first call returns 4 with "abcd" and the next
// returns 3 with "ef\n".
template <typename Peek, typename Read>
int gets_with(char *buf, int size, Peek peek, Read rd)
{
	if (size < 2)
		return -1;
	char *bp = buf;
	int room = size - 1;
	for (;;) {
		ssize_t n = peek(bp, room);
		if (n <= 0)
			return -1;
		char *nl = static_cast<char *>(memchr(bp, '\n', n));
		ssize_t take = nl ? (nl - bp) + 1 : n;
		ssize_t got = rd(bp, take);
		if (got < 0)
			return -1;
		bp += got;
		room -= got;
		if ((got > 0 && bp[-1] == '\n') || room == 0) {
			*bp = '\0';
			return bp - buf;
		}
		if (got == 0)
			return -1;
	}
}

}  // namespace

ssize_t fd_read(int fd, char *buf, size_t len)
{
	return read(fd, buf, len);
}

// A short write moves done forward and the loop sends the rest; an interrupted call is repeated.
// On a socket with a send timeout a stalled write gives -1 with EAGAIN, which ends the loop
// without telling how much was sent.
ssize_t fd_write(int fd, const char *buf, size_t len)
{
	size_t done = 0;
	while (done < len) {
		ssize_t n = write(fd, buf + done, len - done);
		if (n <= 0) {
			if (n < 0 && errno == EINTR)
				continue;
			return -1;
		}
		done += n;
	}
	return len;
}

int fd_gets(int fd, char *buf, int size)
{
	auto peek = [fd](char *p, int room) -> ssize_t {
		ssize_t n;
		do
			n = recv(fd, p, room, MSG_PEEK);
		while (n < 0 && errno == EINTR);
		return n;
	};
	auto rd = [fd](char *p, ssize_t len) -> ssize_t {
		ssize_t n;
		do
			n = read(fd, p, len);
		while (n < 0 && errno == EINTR);
		return n;
	};
	return gets_with(buf, size, peek, rd);
}

// Joins pieces from the bounded reader until one ends in a newline. With the 8192-byte buffer, a
// line of 10000 bytes comes as 8191 bytes and then 1809. str stays null when the first read fails,
// so that case differs from an empty line, which is returned as "\n".
template <typename Gets>
char *getline_with(Gets gets)
{
	char buf[BUFFSIZE];
	GString *str = nullptr;
	int len;
	while ((len = gets(buf, sizeof buf)) > 0) {
		if (!str)
			str = g_string_new_len(buf, len);
		else
			g_string_append_len(str, buf, len);
		if (buf[len - 1] == '\n')
			break;
	}
	return str ? g_string_free(str, FALSE) : nullptr;
}

char *fd_getline(int fd)
{
	return getline_with([fd](char *buf, int size) { return fd_gets(fd, buf, size); });
}

int fd_close(int fd)
{
	return close(fd);
}

int fd_connect_unix(const char *path)
{
	int sock = socket(PF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
	if (sock < 0) {
		perror("sock_connect_unix(): socket");
		return -1;
	}
	struct sockaddr_un addr;
	fill_unix_addr(&addr, path);
	if (connect(sock, reinterpret_cast<struct sockaddr *>(&addr), sizeof addr) < 0) {
		close(sock);
		return -1;
	}
	return sock;
}

int fd_open_unix(const char *path)
{
	int sock = socket(PF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
	if (sock < 0) {
		perror("sock_open_unix(): socket");
		return -1;
	}
	struct sockaddr_un addr;
	fill_unix_addr(&addr, path);
	// Nobody else may connect, not even between bind and chmod.
	mode_t old_mask = umask(077);
	// bind creates the socket file under the narrowed mask. The mask belongs to the whole process,
	// so it is put back before the result is looked at, and the early return cannot skip it.
	int rc = bind(sock, reinterpret_cast<struct sockaddr *>(&addr), sizeof addr);
	umask(old_mask);
	if (rc < 0) {
		perror("bind");
		close(sock);
		return -1;
	}
	chmod(addr.sun_path, 0600);
	if (listen(sock, 1) < 0) {
		perror("listen");
		close(sock);
		return -1;
	}
	return sock;
}

int fd_accept(int sock)
{
	int fd;
	do
		fd = accept4(sock, nullptr, nullptr, SOCK_CLOEXEC);
	while (fd < 0 && errno == EINTR);
	return fd;
}

// --- TCP ------------------------------------------------------------------

namespace {

SSL_CTX *ssl_ctx_SSLv23 = nullptr;
SSL_CTX *ssl_ctx_TLSv1 = nullptr;

void set_timeouts(int fd)
{
	// Blocking reads and writes then fail with EAGAIN after the limit, and the line readers pass
	// that on as -1.
	struct timeval tv = {SOCK_TIMEOUT_SECONDS, 0};
	setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
	setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
}

// A blocking connect bounded by the timeout.
int connect_with_timeout(int fd, const struct sockaddr_in *addr)
{
	// The descriptor is non-blocking only during the connect, so that poll can limit the wait; the
	// saved flags are restored at the end whatever the result.
	int flags = fcntl(fd, F_GETFL);
	fcntl(fd, F_SETFL, flags | O_NONBLOCK);
	int rc = connect(fd, reinterpret_cast<const struct sockaddr *>(addr), sizeof *addr);
	if (rc < 0 && errno == EINPROGRESS) {
		struct pollfd pfd = {fd, POLLOUT, 0};
		int n;
		do
			n = poll(&pfd, 1, SOCK_TIMEOUT_SECONDS * 1000);
		while (n < 0 && errno == EINTR);
		if (n == 0) {
			errno = ETIMEDOUT;
			rc = -1;
		} else if (n < 0) {
			rc = -1;
		} else {
			// Writable means only that the attempt has ended. SO_ERROR tells how: 0 is success,
			// while a refused connection gives ECONNREFUSED, copied to errno for the caller's
			// message.
			int err = 0;
			socklen_t len = sizeof err;
			getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &len);
			errno = err;
			rc = err ? -1 : 0;
		}
	}
	fcntl(fd, F_SETFL, flags);
	return rc;
}

}  // namespace

Sock *sock_connect(const char *hostname, gushort port)
{
	return_val_if_fail(hostname != NULL, nullptr);
	int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
	if (fd < 0) {
		perror("socket");
		return nullptr;
	}

	struct sockaddr_in addr = {};
	addr.sin_family = AF_INET;
	addr.sin_port = htons(port);
	// A dotted IPv4 address is used directly; anything else is looked up, and only the first IPv4
	// result is tried.
	if (inet_aton(hostname, &addr.sin_addr) == 0) {
		struct addrinfo hints = {}, *res = nullptr;
		hints.ai_family = AF_INET;
		hints.ai_socktype = SOCK_STREAM;
		if (getaddrinfo(hostname, nullptr, &hints, &res) != 0 || !res) {
			fprintf(stderr, "%s: unknown host.\n", hostname);
			close(fd);
			errno = 0;
			return nullptr;
		}
		addr.sin_addr = reinterpret_cast<struct sockaddr_in *>(res->ai_addr)->sin_addr;
		freeaddrinfo(res);
	}

	if (connect_with_timeout(fd, &addr) < 0) {
		if (errno != 0)
			perror("connect");
		close(fd);
		return nullptr;
	}
	set_timeouts(fd);

	Sock *sock = g_new0(Sock, 1);
	sock->sock = fd;
	sock->hostname = g_strdup(hostname);
	sock->port = port;
	sock->ssl = nullptr;
	g_usleep(100000);
	return sock;
}

// ssl decides the path here and in the write and line functions below. After a handshake, going to
// the descriptor directly would read ciphertext or break the stream.
int sock_read(Sock *sock, char *buf, int len)
{
	return_val_if_fail(sock != NULL, -1);
	if (sock->ssl)
		return ssl_read(sock->ssl, buf, len);
	return fd_read(sock->sock, buf, len);
}

int sock_write(Sock *sock, const char *buf, int len)
{
	return_val_if_fail(sock != NULL, -1);
	if (sock->ssl)
		return ssl_write(sock->ssl, buf, len);
	return fd_write(sock->sock, buf, len);
}

int sock_printf(Sock *sock, const char *format, ...)
{
	return_val_if_fail(sock != NULL, -1);
	char buf[BUFFSIZE];
	va_list args;
	va_start(args, format);
	int n = g_vsnprintf(buf, sizeof buf, format, args);
	va_end(args);
	if (n < 0)
		return -1;
	// n is the length the full text would have had, so it can exceed the buffer; strlen gives what
	// was really stored.
	return sock_write(sock, buf, strlen(buf));
}

// The text and the line ending go out in two writes, so the text must not carry its own ending.
// Success returns 2, the result of the second write, not the whole length.
int sock_puts(Sock *sock, const char *buf)
{
	return_val_if_fail(sock != NULL, -1);
	int rc = sock_write(sock, buf, strlen(buf));
	if (rc < 0)
		return rc;
	return sock_write(sock, "\r\n", 2);
}

int sock_gets(Sock *sock, char *buf, int size)
{
	return_val_if_fail(sock != NULL, -1);
	if (sock->ssl)
		return ssl_gets(sock->ssl, buf, size);
	return fd_gets(sock->sock, buf, size);
}

char *sock_getline(Sock *sock)
{
	return_val_if_fail(sock != NULL, nullptr);
	if (sock->ssl)
		return ssl_getline(sock->ssl);
	return fd_getline(sock->sock);
}

int sock_close(Sock *sock)
{
	if (!sock)
		return 0;
	if (sock->ssl)
		ssl_done_socket(sock);
	int rc = fd_close(sock->sock);
	g_free(sock->hostname);
	g_free(sock);
	return rc;
}

namespace {

// Owned by the main-loop source and freed with it. The Sock is only borrowed, so the watch must be
// removed before sock_close frees it.
struct SockWatch {
	Sock *sock;
	SockInputFunc function;
	gpointer data;
};

gboolean sock_watch_cb(GIOChannel *source, GIOCondition condition, gpointer data)
{
	SockWatch *w = static_cast<SockWatch *>(data);
	w->function(w->data, w->sock->sock, condition);
	return TRUE;
}

gboolean sock_pending_cb(gpointer data)
{
	SockWatch *w = static_cast<SockWatch *>(data);
	w->function(w->data, w->sock->sock, G_IO_IN);
	return TRUE;
}

}  // namespace

gint sock_gdk_input_add(Sock *sock, GIOCondition condition, SockInputFunc function,
			gpointer data)
{
	return_val_if_fail(sock != NULL, -1);
	SockWatch *w = g_new0(SockWatch, 1);
	w->sock = sock;
	w->function = function;
	w->data = data;
	// Bytes the TLS layer has already decrypted never wake a poll on the
	// descriptor: deliver them without waiting.
	if ((condition & G_IO_IN) && sock->ssl && SSL_pending(sock->ssl) > 0)
		return g_idle_add_full(G_PRIORITY_DEFAULT, sock_pending_cb, w, g_free);
	GIOChannel *ch = g_io_channel_unix_new(sock->sock);
	guint tag = g_io_add_watch_full(ch, G_PRIORITY_DEFAULT,
					GIOCondition(condition | G_IO_HUP | G_IO_ERR),
					sock_watch_cb, w, g_free);
	// The watch holds its own reference, and a channel made this way does not close the descriptor
	// when it is freed.
	g_io_channel_unref(ch);
	return tag;
}

void sock_input_remove(gint tag)
{
	if (tag > 0)
		g_source_remove(tag);
}

// --- TLS ------------------------------------------------------------------

namespace {

// The peer certificate must chain to an authority in the system's default locations, or the
// handshake fails. Both contexts are built here in the same way, so the method number selects a
// context, not a different protocol version.
SSL_CTX *make_client_ctx(void)
{
	SSL_CTX *ctx = SSL_CTX_new(TLS_client_method());
	if (!ctx)
		return nullptr;
	SSL_CTX_set_default_verify_paths(ctx);
	SSL_CTX_set_verify(ctx, SSL_VERIFY_PEER, nullptr);
	return ctx;
}

}  // namespace

void ssl_init(void)
{
	OPENSSL_init_ssl(OPENSSL_INIT_LOAD_SSL_STRINGS | OPENSSL_INIT_LOAD_CRYPTO_STRINGS, nullptr);
	ssl_ctx_SSLv23 = make_client_ctx();
	debug_print("%s", ssl_ctx_SSLv23 ? _("SSLv23 available\n") : _("SSLv23 not available\n"));
	ssl_ctx_TLSv1 = make_client_ctx();
	debug_print("%s", ssl_ctx_TLSv1 ? _("TLSv1 available\n") : _("TLSv1 not available\n"));
}

void ssl_done(void)
{
	if (ssl_ctx_SSLv23)
		SSL_CTX_free(ssl_ctx_SSLv23);
	if (ssl_ctx_TLSv1)
		SSL_CTX_free(ssl_ctx_TLSv1);
	// Cleared so that a second call does nothing and a later handshake request is refused as not
	// available.
	ssl_ctx_SSLv23 = ssl_ctx_TLSv1 = nullptr;
}

gboolean ssl_init_socket(Sock *sock)
{
	return ssl_init_socket_with_method(sock, SSL_METHOD_SSLv23);
}

// Returns TRUE only after the handshake and the certificate check have both succeeded. After a
// failed handshake ssl stays set, and sock_close later frees it along with the socket.
gboolean ssl_init_socket_with_method(Sock *sock, int method)
{
	return_val_if_fail(sock != NULL, FALSE);
	SSL_CTX *ctx;
	switch (method) {
	case SSL_METHOD_SSLv23:
		ctx = ssl_ctx_SSLv23;
		break;
	case SSL_METHOD_TLSv1:
		ctx = ssl_ctx_TLSv1;
		break;
	default:
		log_warning(_("Unknown SSL method *PROGRAM BUG*\n"));
		return FALSE;
	}
	if (!ctx) {
		log_warning(_("SSL method not available\n"));
		return FALSE;
	}
	sock->ssl = SSL_new(ctx);
	if (!sock->ssl) {
		log_warning(_("Error creating ssl context\n"));
		return FALSE;
	}
	SSL_set_fd(sock->ssl, sock->sock);

	// The certificate must name what we connected to: an address or a host.
	X509_VERIFY_PARAM *param = SSL_get0_param(sock->ssl);
	// A * standing for part of a label, as in mail*, is not accepted; one that replaces the whole
	// label still is.
	X509_VERIFY_PARAM_set_hostflags(param, X509_CHECK_FLAG_NO_PARTIAL_WILDCARDS);
	struct in_addr ip4;
	if (inet_aton(sock->hostname, &ip4)) {
		// An address is compared with the certificate's IP entries, and gets no server name
		// extension because that carries host names only.
		X509_VERIFY_PARAM_set1_ip_asc(param, sock->hostname);
	} else {
		X509_VERIFY_PARAM_set1_host(param, sock->hostname, 0);
		SSL_set_tlsext_host_name(sock->ssl, sock->hostname);
	}

	// Old entries in the error queue could otherwise be reported below as the reason for this
	// failure.
	ERR_clear_error();
	if (SSL_connect(sock->ssl) != 1 || SSL_get_verify_result(sock->ssl) != X509_V_OK) {
		// A verification error says more than the general handshake error, so it is preferred;
		// with neither, a fixed text is used.
		long vr = SSL_get_verify_result(sock->ssl);
		const char *reason;
		char errbuf[256];
		if (vr != X509_V_OK) {
			reason = X509_verify_cert_error_string(vr);
		} else {
			unsigned long e = ERR_get_error();
			ERR_error_string_n(e, errbuf, sizeof errbuf);
			reason = e ? errbuf : "handshake failed";
		}
		log_warning(_("SSL connect failed (%s)\n"), reason);
		return FALSE;
	}

	log_print(_("SSL connection using %s\n"), SSL_get_cipher(sock->ssl));
	if (X509 *cert = SSL_get1_peer_certificate(sock->ssl)) {
		log_print(_("Server certificate:\n"));
		if (char *s = X509_NAME_oneline(X509_get_subject_name(cert), nullptr, 0)) {
			log_print(_("  Subject: %s\n"), s);
			OPENSSL_free(s);
		}
		if (char *s = X509_NAME_oneline(X509_get_issuer_name(cert), nullptr, 0)) {
			log_print(_("  Issuer: %s\n"), s);
			OPENSSL_free(s);
		}
		X509_free(cert);
	}
	return TRUE;
}

void ssl_done_socket(Sock *sock)
{
	if (sock && sock->ssl) {
		SSL_free(sock->ssl);
		sock->ssl = nullptr;
	}
}

ssize_t ssl_read(SSL *ssl, char *buf, int len)
{
	return SSL_read(ssl, buf, len);
}

ssize_t ssl_write(SSL *ssl, const char *buf, int len)
{
	int done = 0;
	while (done < len) {
		int n = SSL_write(ssl, buf + done, len - done);
		if (n <= 0)
			return -1;
		done += n;
	}
	return len;
}

// SSL_peek hands out at most what one TLS record holds, so a line split over records takes several
// rounds in gets_with.
int ssl_gets(SSL *ssl, char *buf, int size)
{
	auto peek = [ssl](char *p, int room) -> ssize_t { return SSL_peek(ssl, p, room); };
	auto rd = [ssl](char *p, ssize_t len) -> ssize_t { return SSL_read(ssl, p, len); };
	return gets_with(buf, size, peek, rd);
}

char *ssl_getline(SSL *ssl)
{
	return getline_with([ssl](char *buf, int size) { return ssl_gets(ssl, buf, size); });
}
