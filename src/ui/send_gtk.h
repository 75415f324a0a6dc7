#pragma once
// The GTK half of sending: the progress window and the password prompt
// that mail/send.cpp reaches through its hook table.

// Registers the hooks (send_set_hooks). Called once at start-up, after
// gtk_init.
void send_gtk_register(void);
