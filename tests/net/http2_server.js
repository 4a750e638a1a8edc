// node http2_server.js CERT KEY
// An HTTPS server on 127.0.0.1 that offers HTTP/2 by ALPN and also takes
// HTTP/1.1. It prints its port, then answers every request with a cookie and
// a description of what arrived: the protocol version and method, then each
// header name exactly as it came over the wire, then the body.
'use strict';
const fs = require('fs');
const http2 = require('http2');

const [cert, key] = process.argv.slice(2);
const server = http2.createSecureServer({
  cert: fs.readFileSync(cert),
  key: fs.readFileSync(key),
  allowHTTP1: true,
});
server.on('request', (request, response) => {
  const chunks = [];
  request.on('data', (chunk) => chunks.push(chunk));
  request.on('end', () => {
    const names = [];
    for (let i = 0; i < request.rawHeaders.length; i += 2) names.push(request.rawHeaders[i]);
    const text = `${request.httpVersion} ${request.method}\n${names.join('\n')}\n\n` +
      Buffer.concat(chunks).toString('latin1');
    response.setHeader('Set-Cookie', 'sid=42; Path=/');
    response.setHeader('Content-Type', 'text/plain');
    response.end(text);
  });
});
server.listen(0, '127.0.0.1', () => {
  process.stdout.write(`${server.address().port}\n`);
});
process.on('SIGTERM', () => process.exit(0));
