import { env } from '$env/dynamic/public';
import type { LayoutLoad } from './$types';

// Rendered in the browser only: index.html is the fallback for every path.
export const ssr = false;
export const prerender = false;

// Reading the public runtime environment makes the build emit /_app/env.js, which both the
// desktop program and the local service serve; the app defines no public variables.
export const load: LayoutLoad = () => ({ publicEnv: env });
