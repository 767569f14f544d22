// The desk sequence in JavaScript (Node) with koffi: open the reader, read
// the card number and the holder's record, close the reader, and print the
// texts.
'use strict';
const koffi = require('koffi');

const REGION = text('350102'); // the region the reader is opened for
const BRANCH = text('0001'); // the desk's branch

const lib = koffi.load(process.platform === 'win32' ? 'rcwclient.dll' : 'librcwclient.so.1');

// 43 exports are __stdcall on 32-bit Windows (koffi ignores the word
// elsewhere); rcw_GetPSAMVersion is __cdecl. rcw_word parameters are
// pointer-sized: intptr_t, or uint8_t * where they carry a buffer (a Buffer
// is passed by its address).
const rcw_opendevice = lib.func('int __stdcall rcw_opendevice(intptr_t dwIgnored1, int iPort, int iBaudIndex, ' +
                                'const uint8_t *pszRegionCode, intptr_t dwIgnored5, uint8_t *pszMsg)');
const rcw_readopencardno_local = lib.func(
    'int __stdcall rcw_readopencardno_local(const uint8_t *pszRegionCode, const uint8_t *pszBranchCode, ' +
    'uint8_t *number, intptr_t numberSize, uint8_t *region, intptr_t regionSize, uint8_t *pszMsg)');
const rcw_readopencardinfo_local = lib.func(
    'int __stdcall rcw_readopencardinfo_local(const uint8_t *pszRegionCode, const uint8_t *pszBranchCode, ' +
    'uint8_t *name, intptr_t nameSize, uint8_t *sex, intptr_t sexSize, uint8_t *nation, intptr_t nationSize, ' +
    'uint8_t *birth, intptr_t birthSize, uint8_t *id, intptr_t idSize, uint8_t *address, intptr_t addressSize, ' +
    'uint8_t *phone, intptr_t phoneSize, uint8_t *pszMsg)');
const rcw_closedevice = lib.func('int __stdcall rcw_closedevice(uint8_t *pszInfo, uint8_t *pszMsg)');
const rcw_GetPSAMVersion = lib.func('int rcw_GetPSAMVersion(uint8_t *version, intptr_t size)');

// The library's texts are code page 936. ASCII needs no encoder; other texts
// going in must be encoded as code page 936 too.
function text(s) {
  return Buffer.from(s + '\0', 'latin1');
}

const gbk = new TextDecoder('gbk');
function decode(buffer) {
  const end = buffer.indexOf(0);
  return gbk.decode(buffer.subarray(0, end < 0 ? buffer.length : end));
}

function check(step, result, msg) {
  if (result === 0) return;
  console.log(`${step} failed: ${result} ${decode(msg)}`);
  process.exit(1);
}

const msg = Buffer.alloc(1024); // cleared before every call: some exports append to it

let r = rcw_opendevice(0, 1, 2, REGION, 0, msg);
check('open', r, msg);
console.log(`open: ${r}`);

const number = Buffer.alloc(64);
const cardRegion = Buffer.alloc(16);
msg[0] = 0;
r = rcw_readopencardno_local(REGION, BRANCH, number, number.length, cardRegion, cardRegion.length, msg);
check('card number', r, msg);
console.log(`card number: ${decode(number)}`);

const holder = {name: 32, sex: 8, nation: 32, birth: 16, id: 32, address: 128, phone: 32};
for (const key of Object.keys(holder)) holder[key] = Buffer.alloc(holder[key]);
const words = Object.values(holder).flatMap((buffer) => [buffer, buffer.length]);
msg[0] = 0;
r = rcw_readopencardinfo_local(REGION, BRANCH, ...words, msg);
check('holder record', r, msg);
console.log(`holder name: ${decode(holder.name)}`);
console.log(`holder sex: ${decode(holder.sex)}`);

const version = Buffer.alloc(32);
r = rcw_GetPSAMVersion(version, version.length);
console.log(`PSAM version: ${r} ${decode(version)}`);

const info = Buffer.alloc(512);
msg[0] = 0;
r = rcw_closedevice(info, msg);
check('close', r, msg);
console.log(`close: ${r} ${decode(info)}`);
