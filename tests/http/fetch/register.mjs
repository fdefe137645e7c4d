import { register } from 'node:module';
register('./runtime-hook.mjs', import.meta.url);
