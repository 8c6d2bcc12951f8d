#pragma once

/*
 * libhalvard: request security. Negotiates a session key with the service in the
 * background and turns cookie texts and request URIs into encrypted texts.
 *
 * Threads: every function may be called from any thread at any time, except that
 * halvard_uninit must not be called from inside the library's own refresh thread.
 * The encryption functions never wait for the network.
 *
 * Ownership: a text returned by halvard_encrypt_cookie or halvard_encrypt_uri is
 * allocated by the library and must be given back with halvard_free. The text of
 * halvard_version is static and must not be freed.
 *
 * Configuration: the library reads "halvard.json" from the folder that holds it
 * (endpoint host, the service's verification key, fallback key material, CA file).
 */

#ifdef __cplusplus
extern "C" {
#endif

#define HALVARD_EXPORT __attribute__((visibility("default")))

/* Starts the key-refresh thread (once per process). 0 while the last key exchange
 * succeeded or none has finished yet; 1 after a failed exchange or after
 * halvard_uninit. */
HALVARD_EXPORT int halvard_init(void);

/* Stops and joins the key-refresh thread. 0, or -1 when the thread could not be
 * joined. Calling it again answers 0. */
HALVARD_EXPORT int halvard_uninit(void);

/* Encrypted form of a cookie text (NULL is the empty text); NULL on failure. */
HALVARD_EXPORT char* halvard_encrypt_cookie(const char* cookie);

/* Encrypted form of a request URI bound to its cookie text (NULL is the empty text);
 * NULL on failure. */
HALVARD_EXPORT char* halvard_encrypt_uri(const char* uri, const char* cookie);

/* The library's version text, "0.1.5". */
HALVARD_EXPORT const char* halvard_version(void);

/* Releases a text returned by an encryption function; NULL is ignored. */
HALVARD_EXPORT void halvard_free(char* text);

#ifdef __cplusplus
}
#endif
