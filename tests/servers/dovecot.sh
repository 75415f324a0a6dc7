#!/bin/sh
# dovecot.sh DIR BASEPORT [dovecot options, e.g. -F]
# A private Dovecot on 127.0.0.1: POP3 BASEPORT+2 (plain + STLS), POP3S
# BASEPORT+3, IMAP BASEPORT (plain + STARTTLS), IMAPS BASEPORT+1.
# User tester / password secret (USER/PASS, APOP, CRAM-MD5); the mailbox is
# the Maildir DIR/mail/tester/Maildir (owner nobody). The certificate
# DIR/cert.pem names localhost and 127.0.0.1; clients trust it through
# SSL_CERT_FILE. Must run as root (the master drops privileges itself).
set -e
T=$1; P=$2; shift 2
mkdir -p "$T/run" "$T/state" "$T/mail/tester/Maildir/new" "$T/mail/tester/Maildir/cur" "$T/mail/tester/Maildir/tmp"
chmod 755 "$T"
chown -R nobody:nogroup "$T/mail"
[ -f "$T/cert.pem" ] || openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj /CN=localhost \
    -addext "subjectAltName=DNS:localhost,IP:127.0.0.1" \
    -keyout "$T/key.pem" -out "$T/cert.pem" 2>/dev/null
chmod 600 "$T/key.pem"
printf 'tester:{PLAIN}secret:65534:65534::%s/mail/tester\n' "$T" > "$T/passwd"
cat > "$T/dovecot.conf" <<CONF
base_dir = $T/run
state_dir = $T/state
instance_name = dovecot-$P
log_path = $T/dovecot.log
protocols = imap pop3
listen = 127.0.0.1
default_internal_user = dovecot
default_login_user = dovenull
disable_plaintext_auth = no
auth_failure_delay = 0
auth_mechanisms = plain login cram-md5 apop
ssl = yes
ssl_cert = <$T/cert.pem
ssl_key = <$T/key.pem
mail_location = maildir:~/Maildir
pop3_uidl_format = %08Xu%08Xv
passdb {
  driver = passwd-file
  args = scheme=PLAIN username_format=%u $T/passwd
}
userdb {
  driver = passwd-file
  args = username_format=%u $T/passwd
}
service imap-login {
  inet_listener imap {
    port = $P
  }
  inet_listener imaps {
    port = $((P+1))
    ssl = yes
  }
}
service pop3-login {
  inet_listener pop3 {
    port = $((P+2))
  }
  inet_listener pop3s {
    port = $((P+3))
    ssl = yes
  }
}
CONF
exec dovecot -c "$T/dovecot.conf" "$@"
