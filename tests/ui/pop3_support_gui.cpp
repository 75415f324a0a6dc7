// The POP3 test fixtures of the mail tests (private Dovecot, scripted
// server, accounts), built into the GUI tests as well.
#include "mail/pop3_support.cpp"
