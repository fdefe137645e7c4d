#!/usr/bin/env bash
# Creates a throw-away test CA, a loopback server certificate it signs, and a self-signed
# certificate nobody trusts, in the folder given; beside them, one certificate for each other way
# a server's certificate fails verification: signed by a CA nobody trusts (other-ca.pem), made
# out to another host (wrong-host.pem) and expired (expired.pem).
set -euo pipefail
dir=$1
mkdir -p "$dir"
cd "$dir"
days=2
openssl req -x509 -newkey rsa:2048 -nodes -keyout ca.key -out ca.pem -days $days \
    -subj "/CN=Parvel Test CA" -addext "basicConstraints=critical,CA:TRUE" \
    -addext "keyUsage=critical,keyCertSign,cRLSign" 2>/dev/null
openssl req -newkey rsa:2048 -nodes -keyout server.key -out server.csr \
    -subj "/CN=localhost" 2>/dev/null
printf 'subjectAltName=IP:127.0.0.1,DNS:localhost\nbasicConstraints=CA:FALSE\nextendedKeyUsage=serverAuth\n' >server.ext
openssl x509 -req -in server.csr -CA ca.pem -CAkey ca.key -CAcreateserial -out server.pem \
    -days $days -extfile server.ext 2>/dev/null
openssl req -x509 -newkey rsa:2048 -nodes -keyout untrusted.key -out untrusted.pem -days $days \
    -subj "/CN=localhost" -addext "subjectAltName=IP:127.0.0.1,DNS:localhost" 2>/dev/null

# The other failures. Each signed certificate has its own key, named like it.
signed() { # NAME CA-PREFIX SUBJECT-ALT-NAME DAYS
    openssl req -newkey rsa:2048 -nodes -keyout "$1.key" -out "$1.csr" -subj "/CN=test" 2>/dev/null
    printf 'subjectAltName=%s\nbasicConstraints=CA:FALSE\nextendedKeyUsage=serverAuth\n' "$3" >"$1.ext"
    openssl x509 -req -in "$1.csr" -CA "$2.pem" -CAkey "$2.key" -CAcreateserial -out "$1.pem" \
        -days "$4" -extfile "$1.ext" 2>/dev/null
}
openssl req -x509 -newkey rsa:2048 -nodes -keyout stranger-ca.key -out stranger-ca.pem -days $days \
    -subj "/CN=Stranger CA" -addext "basicConstraints=critical,CA:TRUE" \
    -addext "keyUsage=critical,keyCertSign,cRLSign" 2>/dev/null
signed other-ca stranger-ca "IP:127.0.0.1,DNS:localhost" $days
signed wrong-host ca "DNS:elsewhere.test" $days
# A negative validity ends the certificate a day before it starts: expired now.
signed expired ca "IP:127.0.0.1,DNS:localhost" -1
