// One agent turn, as a coding agent makes it: the official MCP SDK client starts
// "<mizzlet> --mcp", initializes and calls pet_say with the given arguments, then prints the
// tool result as one JSON line. The desktop instance is found through HOME (and
// XDG_CONFIG_HOME and MIZZLET_PORT when set), passed on to the server.
// Usage: node mcp_pet_say.mjs <mizzlet executable> <arguments as JSON>
import { connectMcp } from './support.mjs';

const [bin, args] = process.argv.slice(2);
if (!bin || !args) {
  console.error('usage: node mcp_pet_say.mjs <mizzlet executable> <arguments as JSON>');
  process.exit(2);
}
const env = { HOME: process.env.HOME };
for (const name of ['XDG_CONFIG_HOME', 'MIZZLET_PORT']) if (process.env[name] !== undefined) env[name] = process.env[name];

const { client } = await connectMcp(bin, env, { stderr: 'inherit', name: 'mizzlet-e2e-pet-say' });
try {
  const result = await client.callTool({ name: 'pet_say', arguments: JSON.parse(args) });
  process.stdout.write(`${JSON.stringify(result)}\n`);
} finally {
  await client.close();
}
