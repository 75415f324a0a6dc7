#!/bin/bash
# A throwaway Exim on 127.0.0.1 for the SMTP tests (needs root; exim4-daemon-light).
#   exim.sh start DIR PORT [exim options, e.g. -DREQUIRE_AUTH]
#   exim.sh stop DIR
# Ports: PORT plain + STARTTLS, PORT+1 TLS from the first byte, PORT+2
# STARTTLS with a certificate for another host, PORT+3 TLS from the first byte
# with a self-signed certificate. Clients trust DIR/ca.pem (SSL_CERT_FILE).
# AUTH CRAM-MD5, LOGIN and PLAIN for tester/secret; RCPT to the local part
# "refused" gets "550 no such user"; -DNO_CRAM leaves CRAM-MD5 out. Every
# accepted message becomes one file in DIR/maildir/new. Exit status 2: a
# port is taken (pick another PORT).
set -e
cmd=$1; T=$2
[ -n "$cmd" ] && [ -n "$T" ] || { echo "usage: $0 start DIR PORT [opts] | stop DIR" >&2; exit 1; }

gone() { [ ! -d /proc/$1 ] || grep -q '^State:.*Z' /proc/$1/status; }

if [ "$cmd" = stop ]; then
  [ -f "$T/exim.pid" ] || exit 0
  pid=$(cat "$T/exim.pid")
  # The daemon's children may still be finishing a connection and write
  # to DIR/log: wait for them too.
  kids=$(pgrep -P "$pid" 2>/dev/null || true)
  kill -TERM "$pid" 2>/dev/null || exit 0
  for p in $pid $kids; do
    for i in $(seq 250); do gone "$p" && break; sleep 0.02; done
    gone "$p" || kill -KILL "$p" 2>/dev/null || true
  done
  exit 0
fi
[ "$cmd" = start ] || { echo "$0: unknown command $cmd" >&2; exit 1; }

P=$3; shift 3
for p in $P $((P+1)) $((P+2)) $((P+3)); do
  if (exec 3<>/dev/tcp/127.0.0.1/$p) 2>/dev/null; then echo "port $p busy" >&2; exit 2; fi
done

mkdir -p "$T/spool" "$T/log" "$T/maildir/new" "$T/maildir/cur" "$T/maildir/tmp"
chmod 711 "$T"
chown -R Debian-exim:Debian-exim "$T/spool" "$T/log" "$T/maildir"

# Certificates: one authority, one server key, three certificates for it.
if [ ! -f "$T/cert.pem" ]; then
  cat > "$T/openssl.cnf" <<CNF
[req]
distinguished_name = dn
prompt = no
[dn]
CN = test
[ca_ext]
basicConstraints = critical,CA:TRUE
keyUsage = critical,keyCertSign,cRLSign
subjectKeyIdentifier = hash
[good_ext]
basicConstraints = critical,CA:FALSE
subjectAltName = DNS:localhost,IP:127.0.0.1
extendedKeyUsage = serverAuth
[other_ext]
basicConstraints = critical,CA:FALSE
subjectAltName = DNS:mail.example.org
extendedKeyUsage = serverAuth
CNF
  EC="-newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes"
  C="-config $T/openssl.cnf"
  openssl req -x509 $C $EC -days 2 -subj "/CN=Mirelant test authority" -extensions ca_ext \
      -keyout "$T/ca.key" -out "$T/ca.pem" 2>/dev/null
  openssl genpkey -algorithm EC -pkeyopt ec_paramgen_curve:prime256v1 -out "$T/key.pem" 2>/dev/null
  openssl req -new $C -key "$T/key.pem" -subj /CN=localhost -out "$T/server.csr"
  openssl x509 -req -in "$T/server.csr" -CA "$T/ca.pem" -CAkey "$T/ca.key" -CAcreateserial \
      -days 2 -extfile "$T/openssl.cnf" -extensions good_ext -out "$T/cert.pem" 2>/dev/null
  openssl x509 -req -in "$T/server.csr" -CA "$T/ca.pem" -CAkey "$T/ca.key" -CAcreateserial \
      -days 2 -extfile "$T/openssl.cnf" -extensions other_ext -out "$T/other.pem" 2>/dev/null
  openssl x509 -req -in "$T/server.csr" -key "$T/key.pem" \
      -days 2 -extfile "$T/openssl.cnf" -extensions good_ext -out "$T/self.pem" 2>/dev/null
fi
chgrp Debian-exim "$T/key.pem"; chmod 640 "$T/key.pem"   # exim runs as Debian-exim under -C

cat > "$T/exim.conf" <<CONF
primary_hostname = localhost
qualify_domain = localhost
local_interfaces = <; 127.0.0.1
daemon_smtp_ports = $P : $((P+1)) : $((P+2)) : $((P+3))
tls_on_connect_ports = $((P+1)) : $((P+3))
daemon_startup_retries = 0
spool_directory = $T/spool
log_file_path = $T/log/%slog
pid_file_path = $T/exim.pid
keep_environment =
host_lookup =
rfc1413_hosts =
tls_advertise_hosts = *
tls_certificate = \${if eq{\$received_port}{$((P+2))}{$T/other.pem}{\${if eq{\$received_port}{$((P+3))}{$T/self.pem}{$T/cert.pem}}}}
tls_privatekey = $T/key.pem
auth_advertise_hosts = *
acl_smtp_rcpt = acl_rcpt
log_selector = +smtp_connection +smtp_protocol_error +smtp_syntax_error +tls_cipher +received_recipients

begin acl
acl_rcpt:
  deny    message        = no such user
          local_parts    = refused
.ifdef REQUIRE_AUTH
  deny    message        = authentication required
          !authenticated = *
.endif
  accept

begin routers
everything:
  driver = accept
  transport = to_maildir

begin transports
to_maildir:
  driver = appendfile
  maildir_format = true
  directory = $T/maildir
  create_directory = true
  user = Debian-exim
  group = Debian-exim
  mode = 0644
  batch_max = 100
  envelope_to_add = true
  return_path_add = true

begin authenticators
.ifndef NO_CRAM
cram:
  driver = cram_md5
  public_name = CRAM-MD5
  server_secret = \${if eq{\$auth1}{tester}{secret}fail}
  server_set_id = \$auth1
.endif
login:
  driver = plaintext
  public_name = LOGIN
  server_prompts = Username:: : Password::
  server_condition = \${if and{{eq{\$auth1}{tester}}{eq{\$auth2}{secret}}}}
  server_set_id = \$auth1
plain:
  driver = plaintext
  public_name = PLAIN
  server_prompts = :
  server_condition = \${if and{{eq{\$auth2}{tester}}{eq{\$auth3}{secret}}}}
  server_set_id = \$auth2
CONF

exim4 -C "$T/exim.conf" -bd "$@" </dev/null
n=500
while ! (exec 3<>/dev/tcp/127.0.0.1/$P) 2>/dev/null; do
  # A daemon that never listens lost one of its ports to someone else in
  # between (it gives up with "daemon abandoned"): stop what is left and
  # let the caller try other ports.
  n=$((n-1))
  if [ $n -le 0 ]; then
    echo "exim: port $P not ready" >&2
    cat "$T/log/paniclog" >&2 2>/dev/null || true
    pid=$(cat "$T/exim.pid" 2>/dev/null || true)
    [ -z "$pid" ] || kill "$pid" 2>/dev/null || true
    exit 2
  fi
  sleep 0.02
done
pid=$(cat "$T/exim.pid" 2>/dev/null || true)
if [ -z "$pid" ] || gone "$pid"; then
  echo "exim did not stay up" >&2
  cat "$T/log/paniclog" >&2 2>/dev/null || true
  exit 2
fi
