#!/usr/bin/env python3
# Prints the MIME parts of each message file named on the command line as
# Python's email package sees them: a line "== NAME", then one line per part
# in walk order:
#   content-type TAB charset-or-"-" TAB leaf(0/1) TAB hex of the decoded payload
import email
import email.policy
import email.utils
import os
import sys

for path in sys.argv[1:]:
    with open(path, 'rb') as f:
        msg = email.message_from_binary_file(f, policy=email.policy.compat32)
    print('== %s' % os.path.basename(path))
    for part in msg.walk():
        ctype = part.get_content_type()
        charset = part.get_param('charset')
        if isinstance(charset, tuple):
            charset = email.utils.collapse_rfc2231_value(charset)
        leaf = not part.is_multipart()
        data = part.get_payload(decode=True) if leaf else b''
        print('%s\t%s\t%d\t%s' % (ctype, (charset or '-').lower(), leaf, (data or b'').hex()))
