// @ts-check
// The program's version as the pages show it.
export const APP_VERSION = '1.6.12';
